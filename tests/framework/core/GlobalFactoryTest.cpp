// The generic factory and its module-creating face, over a small product of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/InternalPluginFactory.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

// The made field stays 0 until a creator writes its own number into it, so a test can tell which
// creator built the object.
struct Product {
    explicit Product(std::string uid) : uid(std::move(uid)) {}
    std::string uid;
    int made = 0;
};

struct Host {};

using TestFactory = Halvern::GlobalFactory<Product, int, std::string, Host*, const std::string&>;
using TestPluginFactory = Halvern::GlobalPluginFactory<Product, int, std::string, Host*, const std::string&>;

// Marks its product with 1, where makeSecond uses 2. The raw pointer is owned by whoever receives
// it, and the host is ignored, so a null host works.
Product* makeFirst(Host*, const std::string& uid) {
    auto* p = new Product(uid);
    p->made = 1;
    return p;
}

Product* makeSecond(Host*, const std::string& uid) {
    auto* p = new Product(uid);
    p->made = 2;
    return p;
}

Product* answerNone(Host*, const std::string&) {
    return nullptr;
}

Product* fail(Host*, const std::string&) {
    throw std::runtime_error("construction failed");
}

} // namespace

TEST(GlobalFactory, FirstRegistrationOfAnIdWins) {
    TestFactory factory;
    EXPECT_TRUE(factory.add("@A", &makeFirst, 1));
    // The refused add must leave the first entry untouched: the key stays 1, the creator stays
    // makeFirst and the size stays 1.
    EXPECT_FALSE(factory.add("@A", &makeSecond, 2));
    ASSERT_NE(factory.find("@A"), nullptr);
    EXPECT_EQ(factory.find("@A")->key, 1);
    EXPECT_EQ(factory.find("@A")->create, &makeFirst);
    EXPECT_EQ(factory.size(), 1u);
    // A null creator registers the id with the default creator.
    EXPECT_TRUE(factory.add("@B", nullptr, 3));
    EXPECT_EQ(factory.creatorFor("@B"), factory.getDefaultCreator());
    // An unknown id also gets the default creator, so creatorFor cannot tell whether an id is
    // registered.
    EXPECT_EQ(factory.creatorFor("@unknown"), factory.getDefaultCreator());
}

TEST(GlobalFactory, IdsAreOrderedByteWise) {
    TestFactory factory;
    // The ids are added out of order, so the expected sequence cannot come from insertion order.
    for (const char* id : {"nVel", "@b", "RosslerLfo", "@B", "lLFX", "@\xC3\xA9"})
        factory.add(id, &makeFirst, 0);
    std::vector<std::string> order;
    for (const auto& entry : factory.getEntries())
        order.push_back(entry.first);
    // '@' (0x40) < 'B' < 'R' < 'b' < 'l' < 'n'; a byte above 0x7F sorts after every ASCII byte.
    EXPECT_EQ(order, (std::vector<std::string>{"@B", "@b", "@\xC3\xA9", "RosslerLfo", "lLFX", "nVel"}));
}

TEST(InternalPluginFactory, CreatesThroughTheRegisteredCreator) {
    TestFactory factory;
    factory.add("@A", &makeFirst, 7);
    TestPluginFactory plugins(&factory);
    Host host;
    std::unique_ptr<Product> made(plugins.createPlugin("@A", &host, "uid-1"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->made, 1);
    EXPECT_EQ(made->uid, "uid-1");
    EXPECT_EQ(plugins.getLastDiagnostic(), "");
    EXPECT_EQ(plugins.getKey("@A"), 7);
    // Ids are case-sensitive, and an id without an entry yields key 0. An entry registered with
    // key 0 would look the same.
    EXPECT_EQ(plugins.getKey("@a"), 0);
}

TEST(InternalPluginFactory, NoneComposesTheNotRegisteredText) {
    TestFactory factory;
    factory.add("@Quiet", &answerNone, 1);
    TestPluginFactory plugins(&factory);
    // An unknown id and a registered creator that answers none are treated alike.
    for (const char* id : {"@Missing", "@Quiet", "@quiet", ""}) {
        // The id is appended to the message as it stands, so the empty id leaves the text ending
        // after the colon and space.
        EXPECT_EQ(plugins.createPlugin(id, nullptr, "uid"), nullptr) << id;
        EXPECT_EQ(plugins.getLastDiagnostic(),
                  std::string("InternalPluginFactory::createPlugin - plugin not registered: ") + id);
    }
}

TEST(InternalPluginFactory, CreatorExceptionsReachTheCaller) {
    TestFactory factory;
    factory.add("@Broken", &fail, 1);
    TestPluginFactory plugins(&factory);
    // An exception is not turned into a null result with a diagnostic, so callers must handle both
    // kinds of failure.
    EXPECT_THROW(plugins.createPlugin("@Broken", nullptr, "uid"), std::runtime_error);
}

} // namespace ZORV_TEST_FILE
