// VST 2.4 bundles on disk: module handles that load a bundle's shared object, and the plug-in
// format that finds, describes and creates them. The bundles are made in a temporary folder
// around the fixture modules (tests/shell/fixtures/Vst2Module).
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/DVKVSTPluginFormat.h"
#include "shell/HostCallback.h"
#include "shell/ModuleHandle.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/TempFolder.h"

namespace ZORV_TEST_FILE {
namespace {

using zorv::juce_host::DVKVSTPluginFormat;
using zorv::juce_host::DVKVSTPluginInstance;
using zorv::juce_host::ModuleHandle;

// The fixture modules report a different effect id for each entry function, so comparing uniqueID
// with these two values shows which function the loader called, not just that some effect was
// created.
constexpr VstInt32 kViaPluginMain = VST_FOURCC('F', 'x', 't', 'V');
constexpr VstInt32 kViaMachoMain = VST_FOURCC('F', 'x', 't', 'M');

// The defaults give the smallest bundle: an executable and nothing else, so no Info.plist and no
// description. `module` is a file stem to which makeBundle adds ".so", and the struct keeps only
// the pointer, so pass a string that outlives it, such as a literal.
struct BundleParts {
    const char* module = "main";  // the fixture module: main, nomain, both, shell
    juce::String bundleName;      // Contents/Info.plist's CFBundleName; none when empty
    juce::String vstXml;          // Contents/Resources/Fixture.vstxml; none when empty
};

// Lets a case table build its parts inside one expression. The description stays empty; a test
// that needs one fills in vstXml itself.
BundleParts around(const char* module, const juce::String& bundleName = {}) {
    BundleParts parts;
    parts.module = module;
    parts.bundleName = bundleName;
    return parts;
}

// A bundle "<name>.vst" in `parent` around a fixture module.
juce::File makeBundle(const juce::File& parent, const juce::String& name, const BundleParts& parts = {}) {
    const juce::File bundle = parent.getChildFile(name + ".vst");
    // The executable's place comes from ModuleHandle rather than from a path spelled out here, so
    // the bundle layout made by the tests follows the one the loader uses.
    const juce::File executable = ModuleHandle::executableOfBundle(bundle);
    // createDirectory also makes missing parents, which is why a caller may pass a `parent` that
    // does not exist yet, such as "sub/deeper". The checks here are EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    EXPECT_TRUE(executable.getParentDirectory().createDirectory());
    const juce::File module = juce::File(ZORV_FIXTURE_VST2_FOLDER).getChildFile(juce::String(parts.module) + ".so");
    EXPECT_TRUE(module.copyFileTo(executable)) << module.getFullPathName();
    if (parts.bundleName.isNotEmpty()) {
        // Both names go into the XML unescaped, so they must not contain characters such as "&" or
        // "<".
        EXPECT_TRUE(bundle.getChildFile("Contents/Info.plist")
                        .replaceWithText("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                                         "<key>CFBundleExecutable</key><string>" + name + "</string>"
                                         "<key>CFBundleName</key><string>" + parts.bundleName + "</string>"
                                         "</dict></plist>\n"));
    }
    if (parts.vstXml.isNotEmpty()) {
        const juce::File resources = bundle.getChildFile("Contents/Resources");
        EXPECT_TRUE(resources.createDirectory());
        EXPECT_TRUE(resources.getChildFile("Fixture.vstxml").replaceWithText(parts.vstXml));
    }
    return bundle;
}

// Creates an effect through the entry function the handle found, reads its id and closes it again.
// The id is read before effClose because the effect must not be touched afterwards. A null effect
// records a failure and returns 0, which equals neither of the expected ids.
VstInt32 effectIdOf(const ModuleHandle& module) {
    AEffect* effect = module.moduleMain(&zorv::juce_host::hostCallback);
    EXPECT_NE(effect, nullptr);
    if (effect == nullptr)
        return 0;
    const VstInt32 id = effect->uniqueID;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return id;
}

TEST(BundleModule, OpensAShellObjectInAVstFolderOnly) {
    const zorv::test::TempFolder temp("zorv-bundle");
    const juce::File root(temp.path());
    const juce::File withObjectOutside = root.getChildFile("NoExecutable.vst");
    ASSERT_TRUE(withObjectOutside.createDirectory());
    const juce::File plainFile = root.getChildFile("PlainFile.vst");
    ASSERT_TRUE(plainFile.replaceWithText("not a bundle"));
    // A complete, loadable bundle apart from its extension, so a refusal can only be due to the
    // name. moveFileTo leaves the File object on the old path, hence the new assignment after the
    // move.
    juce::File otherExtension = makeBundle(root, "Other");
    ASSERT_TRUE(otherExtension.moveFileTo(root.getChildFile("Other.vst3")));
    otherExtension = root.getChildFile("Other.vst3");

    // The bundles are made while this table is initialised, before the first case runs. Without a
    // CFBundleName the expected name is the folder's name without ".vst" ("PluginMain"); with one,
    // the plist wins ("Named.vst" gives "Fixture Synth"). The id and name of a refused case are
    // placeholders that are not compared.
    const struct {
        const char* what;
        juce::File file;
        bool opens;
        VstInt32 effectId;  // of the main function found
        juce::String name;
    } cases[] = {
        {"VSTPluginMain only", makeBundle(root, "PluginMain"), true, kViaPluginMain, "PluginMain"},
        {"main_macho first", makeBundle(root, "Both", around("both")), true, kViaMachoMain, "Both"},
        {"the bundle's name", makeBundle(root, "Named", around("main", "Fixture Synth")), true, kViaPluginMain,
         "Fixture Synth"},
        {"neither main function", makeBundle(root, "NoMain", around("nomain")), false, 0, ""},
        {"no executable", withObjectOutside, false, 0, ""},
        {"a plain file", plainFile, false, 0, ""},
        {"not a .vst folder", otherExtension, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts are compared with this starting value rather than with zero, so a module that
        // something else in the process keeps alive does not disturb the case.
        const int before = ModuleHandle::numLiveModules();
        {
            // The handle lives only in this inner block, so its release comes before the final
            // count.
            ModuleHandle::Ptr module = ModuleHandle::findOrLoadModule(c.file);
            ASSERT_EQ(module != nullptr, c.opens);
            if (module != nullptr) {
                EXPECT_EQ(module->pluginName, c.name);
                EXPECT_EQ(effectIdOf(*module), c.effectId);
                EXPECT_EQ(module->vstXml, nullptr);
                EXPECT_EQ(juce::String(module->parentDirRecord.path), root.getFullPathName());
                // A second lookup while the first handle lives finds it.
                EXPECT_EQ(ModuleHandle::findOrLoadModule(c.file), module);
                // One more than before, not two: the second lookup shared the loaded module
                // instead of adding another.
                EXPECT_EQ(ModuleHandle::numLiveModules(), before + 1);
            }
        }
        // This covers the refused cases too: a failed load must not leave a module counted.
        EXPECT_EQ(ModuleHandle::numLiveModules(), before);
    }
}

TEST(BundleModule, ParameterStructureComesFromTheBundlesDescription) {
    const zorv::test::TempFolder temp("zorv-bundle");
    const juce::File root(temp.path());
    BundleParts parts;
    parts.vstXml = "<VSTPluginProperties><VSTParametersStructure>"
                   "<Param id=\"0\" name=\"Output Gain\" shortName=\"Gain,Gn\" label=\"dB\"/>"
                   "</VSTParametersStructure></VSTPluginProperties>";
    const juce::File bundle = makeBundle(root, "Described", parts);
    DVKVSTPluginFormat format;
    juce::PluginDescription description;
    description.fileOrIdentifier = bundle.getFullPathName();
    juce::String error;
    auto instance = format.createInstanceFromDescription(description, 48000.0, 256, error);
    ASSERT_NE(instance, nullptr) << error;
    auto* adapter = dynamic_cast<DVKVSTPluginInstance*>(instance.get());
    ASSERT_NE(adapter, nullptr);
    ASSERT_NE(adapter->getModuleXml(), nullptr);
    ASSERT_EQ(adapter->getParameters().size(), 1);
    // "Output Gain" has 11 characters and fits into 100. With room for 4 the name has to come from
    // the shortName list, and the test pins "Gn" although "Gain" would fit as well.
    EXPECT_EQ(adapter->getParameters()[0]->getName(100), "Output Gain");
    EXPECT_EQ(adapter->getParameters()[0]->getName(4), "Gn");
    EXPECT_EQ(adapter->getParameters()[0]->getLabel(), "dB");
    // The effect asks its host for the bundle's folder.
    const auto* record = reinterpret_cast<const ModuleHandle::FolderRecord*>(
        zorv::juce_host::hostCallback(adapter->getEffect(), audioMasterGetDirectory, 0, 0, nullptr, 0.0f));
    ASSERT_NE(record, nullptr);
    // The folder is the one that contains Described.vst, not the bundle itself, matching
    // parentDirRecord in the test above.
    EXPECT_EQ(juce::String(record->path), root.getFullPathName());

    // A description that is not valid XML leaves the module without one.
    parts.vstXml = "<VSTParametersStructure><Param id=";
    // The assignment destroys the first instance once the second has been created, so `adapter`
    // must not be used from here on.
    instance = format.createInstanceFromDescription(
        [&] {
            juce::PluginDescription broken;
            broken.fileOrIdentifier = makeBundle(root, "Broken", parts).getFullPathName();
            return broken;
        }(),
        44100.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;
    EXPECT_EQ(dynamic_cast<DVKVSTPluginInstance*>(instance.get())->getModuleXml(), nullptr);
    // Creation still succeeds, and the parameter falls back to the plain "Gain" instead of the
    // "Output Gain" that only the valid description supplied.
    EXPECT_EQ(instance->getParameters()[0]->getName(100), "Gain");
}

TEST(BundleFormat, FindsBundlesBelowTheSearchPath) {
    const zorv::test::TempFolder temp("zorv-bundle");
    const juce::File root(temp.path());
    DVKVSTPluginFormat format;
    EXPECT_TRUE(format.canScanForPlugins());
    const juce::File top = makeBundle(root, "Top");
    const juce::File nested = makeBundle(root.getChildFile("sub/deeper"), "Nested");
    // Two decoys for the search: a name with ".vst" in the middle, and a plain file that has the
    // right extension but is no folder.
    ASSERT_TRUE(root.getChildFile("notes.vst.txt").replaceWithText("x"));
    ASSERT_TRUE(root.getChildFile("sub/Plain.vst").replaceWithText("a file, not a bundle"));

    EXPECT_TRUE(format.fileMightContainThisPluginType(top.getFullPathName()));
    // Refused in turn: a file with the extension, a folder without it, and a bare name that is not
    // a full path, even though a bundle called Top.vst exists below the root.
    EXPECT_FALSE(format.fileMightContainThisPluginType(root.getChildFile("sub/Plain.vst").getFullPathName()));
    EXPECT_FALSE(format.fileMightContainThisPluginType(root.getFullPathName()));
    EXPECT_FALSE(format.fileMightContainThisPluginType("Top.vst"));

    const juce::FileSearchPath path(root.getFullPathName());
    // Without recursion only bundles directly in the folder count, so Nested is missing here and
    // appears in the recursive search below.
    EXPECT_EQ(format.searchPathsForPlugins(path, false), juce::StringArray(top.getFullPathName()));
    juce::StringArray all = format.searchPathsForPlugins(path, true);
    // The order in which folders are listed is not fixed, so both lists are sorted the same way
    // before they are compared.
    all.sort(false);
    juce::StringArray expected(nested.getFullPathName(), top.getFullPathName());
    expected.sort(false);
    EXPECT_EQ(all, expected);  // a bundle's own folders are not searched

    const juce::FileSearchPath defaults = format.getDefaultLocationsToSearch();
    ASSERT_EQ(defaults.getNumPaths(), 3);
    // "~" expands to the user's home folder on both sides of the comparison, so the check holds
    // for whichever user runs it. The order of the three paths is checked as well.
    EXPECT_EQ(defaults[0], juce::File("~/.vst"));
    EXPECT_EQ(defaults[1], juce::File("/usr/lib/vst"));
    EXPECT_EQ(defaults[2], juce::File("/usr/local/lib/vst"));
}

TEST(BundleFormat, DescribesAPluginAndEachMemberOfAShell) {
    const zorv::test::TempFolder temp("zorv-bundle");
    const juce::File root(temp.path());
    DVKVSTPluginFormat format;

    juce::OwnedArray<juce::PluginDescription> found;
    const juce::File plain = makeBundle(root, "Plain", around("main", "Fixture Synth"));
    format.findAllTypesForFile(found, plain.getFullPathName());
    ASSERT_EQ(found.size(), 1);
    const juce::PluginDescription& one = *found[0];
    // The short name is the plist's CFBundleName, while the descriptive name and the manufacturer
    // are not written by this test and so come from the module.
    EXPECT_EQ(one.name, "Fixture Synth");
    EXPECT_EQ(one.descriptiveName, "Fixture Module");
    EXPECT_EQ(one.manufacturerName, "Zorv Tests");
    EXPECT_EQ(one.pluginFormatName, "VST");
    EXPECT_EQ(one.category, "Synth");
    EXPECT_EQ(one.fileOrIdentifier, plain.getFullPathName());
    EXPECT_EQ(one.uniqueId, kViaPluginMain);
    EXPECT_TRUE(one.isInstrument);
    EXPECT_EQ(one.numOutputChannels, 2);
    EXPECT_FALSE(one.hasSharedContainer);

    // The array owns its descriptions, so clearing it also ends the life of `one`.
    found.clear();
    const juce::File shell = makeBundle(root, "Shell", around("shell"));
    format.findAllTypesForFile(found, shell.getFullPathName());
    // A shell gives one description for each member and none for itself.
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0]->name, "Member One");
    EXPECT_EQ(found[0]->uniqueId, VST_FOURCC('S', 'h', '0', '1'));
    EXPECT_EQ(found[1]->name, "Member Two");
    EXPECT_EQ(found[1]->uniqueId, VST_FOURCC('S', 'h', '0', '2'));
    for (const auto* member : found) {
        EXPECT_TRUE(member->hasSharedContainer);
        EXPECT_EQ(member->category, "Synth");  // the member, not the shell
    }

    // Creating a member: the effect is that member; the process's current folder is back.
    const juce::File folderBefore = juce::File::getCurrentWorkingDirectory();
    juce::String error;
    // The second member is asked for on purpose: a loader that ignored the id and took the first
    // would produce 'Sh01'.
    auto member = format.createInstanceFromDescription(*found[1], 44100.0, 512, error);
    ASSERT_NE(member, nullptr) << error;
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(dynamic_cast<DVKVSTPluginInstance*>(member.get())->getEffect()->uniqueID, VST_FOURCC('S', 'h', '0', '2'));
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), folderBefore);

    // Nothing to create: the format's error text.
    juce::PluginDescription missing;
    missing.fileOrIdentifier = makeBundle(root, "Missing", around("nomain")).getFullPathName();
    EXPECT_EQ(format.createInstanceFromDescription(missing, 44100.0, 512, error), nullptr);
    EXPECT_EQ(error, "Unable to load VST-2 plug-in file");
    // The current folder must be restored on the failing path as well.
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), folderBefore);
    // The two shell members are still in the array; without this the check for an empty result
    // would fail.
    found.clear();
    format.findAllTypesForFile(found, missing.fileOrIdentifier);
    EXPECT_TRUE(found.isEmpty());
}

} // namespace
} // namespace ZORV_TEST_FILE
