#pragma once
// The product's usage reports: a session factory for the in-process host that reads
// "analytics.json" in the product's data folder at each instance's creation and, when the file
// turns reports on, starts a reporter (analytics/PluginAnalytics.h) over the HTTPS transport;
// otherwise the silent session: no reporter, no thread, no connection. Every instance gets an
// empty identity store of its own, so no identity outlives an instance and nothing is written.
//
// Threading: installed and used on the main thread (the adapter is created there).

#include <optional>

#include "analytics/CurlHttpSession.h"

namespace zorv::juce_host {

// Makes the product's factory the one the in-process host uses while no other is installed.
void installProductAnalytics();

// Tests only: transport options for the product's reporters (a loopback server over plain http
// and the settings file naming it); nullopt restores the product's own. Nothing in the product
// calls it.
void setProductAnalyticsTransportForTests(std::optional<Analytics::CurlHttpOptions> options);

} // namespace zorv::juce_host
