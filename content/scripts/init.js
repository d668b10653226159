// Factory start-up script. The engine runs every ".js" file of "scripts/" once when it builds
// its project: after it has defined one global per "parameters.json" id (holding that
// parameter's index) and before the instrument exists. So this file only defines helpers and
// reads; it changes nothing that needs the instrument.

var Zorv = (function (global) {
    return {
        // The index of the host parameter declared under `id` in "parameters.json", -1 when
        // there is none.
        parameterIndex: function (id) {
            var index = global[id];
            return typeof index === "number" ? index : -1;
        },
        // True once the engine's `plugin` object exists.
        hasPlugin: function () {
            return typeof plugin === "object" && plugin !== null;
        },
        // The engine's version text ("" until the `plugin` object exists).
        version: ""
    };
})(this);

if (Zorv.hasPlugin()) {
    Zorv.version = String(plugin.version);
}
