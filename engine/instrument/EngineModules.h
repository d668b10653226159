#pragma once
// The one call that hands the module classes to the layers below them, which cannot name them:
// the creators table (CreatorsTable.h here) to the module registry (engine/model), and the
// registry's panel-version check with the shared background sample loader to the projects
// (Dvk::ProjectModuleServices, engine/project/DvkProject.h).
//
// Where it is called: DvkInstrument's constructor, and the engine's plug-in face (EngineVst)
// before it fills the registry or loads a project. Code that creates modules through the
// registry or loads projects without either (tests, benchmarks, tools) calls it first; the test
// instrument zorv::test::FakeInstrument does so in its constructor. Until it is called the
// registry knows every module type but creates none, and projects find no module available
// and start no background loader.
//
// Threading: any thread, any number of times; after the first call it changes nothing.

namespace Dvk {

void installEngineModules();

} // namespace Dvk
