#include "shell/product/ProductAnalytics.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

#include "analytics/PluginAnalytics.h"
#include "shell/AnalyticsSession.h"
#include "shell/EmbeddedEditorView.h"
#include "shell/engineface/Zorv.h"

namespace zorv::juce_host {

namespace {

std::mutex testOptionsMutex;
std::optional<Analytics::CurlHttpOptions> testTransport;

// A reporter with the identity store it needs for its whole life (declared first, so it goes
// last).
class ProductAnalyticsSession final : public AnalyticsSession {
public:
    Analytics::PropertySet properties;
    std::unique_ptr<Analytics::PluginAnalytics> reporter;
};

// "size='x y w h' scale=s dpi=d" for each display, in JUCE's own number forms. Only a display
// the process is connected to already is described: the reports never open a connection (an
// instance that never shows its editor opens none; a render farm has no display to lose).
std::vector<std::string> displayTexts() {
    std::vector<std::string> texts;
    if (!EmbeddedEditorView::hasOpenNativeDisplay())
        return texts;
    for (const juce::Displays::Display& display : juce::Desktop::getInstance().getDisplays().displays)
        texts.push_back(("size='" + display.totalArea.toString() + "' scale=" + juce::String(display.scale) +
                         " dpi=" + juce::String(display.dpi))
                            .toStdString());
    return texts;
}

std::string hostDescription(const std::string& wrapperType) {
    const juce::String standalone =
        juce::AudioProcessor::getWrapperTypeDescription(juce::AudioProcessor::wrapperType_Standalone);
    if (wrapperType == standalone.toStdString())
        return "standalone";
    return juce::PluginHostType().getHostDescription();
}

std::unique_ptr<AnalyticsSession> productSession(const AnalyticsSessionInfo& info) {
    std::optional<Analytics::CurlHttpOptions> transport;
    {
        std::lock_guard<std::mutex> lock(testOptionsMutex);
        transport = testTransport;
    }
    const Analytics::AnalyticsSettings settings = Analytics::loadAnalyticsSettings(
        Dvk::Zorv::dataFolder(), transport.has_value() && transport->allowLoopbackHttp);
    if (!settings.enabled)
        return nullptr; // the silent session
    auto session = std::make_unique<ProductAnalyticsSession>();
    const Analytics::PluginAnalyticsInfo reported{info.wrapperType, info.productCode, info.productName, info.version,
                                                  info.buildType};
    const Analytics::HostFacts host{hostDescription(info.wrapperType), displayTexts()};
    session->reporter = Analytics::createPluginAnalytics(
        &session->properties, reported, settings, host, Analytics::readPlatformFacts(),
        std::make_unique<Analytics::CurlHttpSession>(transport.value_or(Analytics::CurlHttpOptions{})));
    return session;
}

} // namespace

void installProductAnalytics() {
    setProductAnalyticsSessionFactory(&productSession);
}

void setProductAnalyticsTransportForTests(std::optional<Analytics::CurlHttpOptions> options) {
    std::lock_guard<std::mutex> lock(testOptionsMutex);
    testTransport = std::move(options);
}

} // namespace zorv::juce_host
