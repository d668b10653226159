// Factory front panel. The editor runs this file, then main(); the panel it builds is the whole
// editor window:
//   - a title bar with the product's name, the preset browser (previous / next buttons around a
//     drop-down of the factory and the user's presets, a sub-menu per category, that shows the
//     current preset's name), a Save button (the sound as a user preset, named and given a
//     category; replacing a user preset asks first, a factory preset's name is refused) and the
//     stereo output level (a lamp and a bar per channel, provider "plugin.output");
//   - one section per parameter group of "parameters.json", in the file's order, flowing into
//     rows; in each, one cell per host parameter of the group with its name, its control (a
//     knob; a switch for an on/off parameter; a drop-down for a parameter of a few steps, its
//     entries made again at every preset change, in a wider cell so a long name shows whole)
//     and its value text; a cell whose parameter moves no module of the current preset lies
//     under a shade and takes no input;
//   - the oscillators' waveform displays (the wavetable or analog-model oscillator, and the
//     additive one; a drag bends a single cycle where the oscillator has deformers);
//   - the modulation and pitch wheels and the on-screen keyboard.
// Every host parameter gets exactly one control bound to it (its tag and "vstParameter").
// Sizes are in pixels at scale 1; the panel is ZorvFront.width x ZorvFront.height, which is also the
// editor size in "pluginDescription.json". At another editor scale (one of the description's
// "uiScales", the one the plug-in was made with: the configuration's "scaling", which the size
// choice in the title bar sets for the next time the plug-in is loaded) every position and size
// is multiplied by it when an item is placed, as the styles' fonts and sizes are and as the skin's
// bitmaps are drawn for it (the bitmap folder of that scale). The scale is measured from the style
// sheet (ZorvFront.editorScale), which applies it to every size it gives.

var ZorvFront = {
    width: 1000,
    height: 828,
    margin: 12,
    titleHeight: 56,
    rowGap: 12,
    cellWidth: 74,
    choiceCellWidth: 90,
    cellHeight: 118,
    sectionHeader: 26,
    sectionPadding: 8,
    sectionGap: 12,
    scale: 1,
    // The description's "uiScales" with their "uiScalesFolders", in percent: the sizes the title
    // bar offers.
    scales: [
        {percent: 100, folder: ''},
        {percent: 125, folder: 'x1.25/'},
        {percent: 150, folder: 'x1.5/'},
        {percent: 200, folder: 'x2/'}
    ],
    editing: {},
    presets: [],
    categories: [],
    packIndex: [],
    expansion: null,
    waveforms: [],
    parameterTargets: [],
    browser: null,
    controls: {},
    valueTexts: [],
    shortNames: [],
    choices: [],
    shades: {},
    sectionItems: [],
    maxChoiceSteps: 16
};

// ---- building blocks ---------------------------------------------------------------------------

// A length at scale 1 in pixels at the editor's scale.
ZorvFront.px = function (length) {
    return Math.round(length * ZorvFront.scale);
};

// Places an item on `parent` at a rectangle given at scale 1 (width and height only when given;
// without them the item keeps the size its style or bitmap gives it). Edges are rounded where
// they lie on the whole panel (each item keeps its place at scale 1 in unitX, unitY), so items
// side by side meet and an item inside another stays inside it at every scale.
ZorvFront.place = function (parent, item, x, y, width, height) {
    parent.addView(item);
    var originX = parent.unitX || 0, originY = parent.unitY || 0;
    var left = originX + x, top = originY + y;
    item.unitX = left;
    item.unitY = top;
    item.x = ZorvFront.px(left) - ZorvFront.px(originX);
    item.y = ZorvFront.px(top) - ZorvFront.px(originY);
    if (width !== undefined) {
        item.width = ZorvFront.px(left + width) - ZorvFront.px(left);
        item.height = ZorvFront.px(top + height) - ZorvFront.px(top);
    }
    return item;
};

ZorvFront.box = function (parent, style, x, y, width, height) {
    return ZorvFront.place(parent, new Panel(style), x, y, width, height);
};

ZorvFront.text = function (parent, style, text, x, y, width, height) {
    var item = ZorvFront.place(parent, new TextBox(style, -1), x, y, width, height);
    item.text = text;
    item.mouseEnabled = false;
    return item;
};

// ---- parameters --------------------------------------------------------------------------------

// The factory pack: the content pack that holds the presets and "parameters.json".
ZorvFront.factoryPack = function () {
    var pack = plugin.getExpansionById('ZRVF');
    if (!pack && plugin.numExpansions > 0)
        pack = plugin.getExpansion(0);
    return pack || null;
};

// The pack's "parameters.json" as an object (empty when it is missing or damaged).
ZorvFront.parameterFile = function (pack) {
    try {
        return JSON.parse(String(pack ? pack.readFile('parameters.json') : '') || '{}') || {};
    } catch (e) {
        return {};
    }
};

// The host parameters grouped as "parameters.json" groups them: [{name, indices: [...]}, ...].
// Parameters of no group (or of a group the list does not name) go into a last group "More".
ZorvFront.parameterGroups = function (pack) {
    var description = ZorvFront.parameterFile(pack);
    var names = description.pg || [];
    var entries = description.p || [];
    var groups = [];
    var i;
    for (i = 0; i < names.length; i++)
        groups.push({ name: String(names[i]), indices: [] });
    var more = { name: 'More', indices: [] };
    var count = ZorvFront.parameterCount();
    ZorvFront.shortNames = [];
    for (i = 0; i < count; i++) {
        var entry = i < entries.length ? entries[i] : {};
        ZorvFront.shortNames.push(typeof entry.sn === 'string' ? entry.sn : '');
        var group = entry.pg;
        if (typeof group === 'number' && group >= 0 && group < groups.length)
            groups[group].indices.push(i);
        else
            more.indices.push(i);
    }
    if (more.indices.length > 0)
        groups.push(more);
    return groups.filter(function (g) { return g.indices.length > 0; });
};

// The name shown over a parameter's control: its name without the name of its section in front
// ("Wavetable Level" in the section "Wavetable" reads "Level"); when that is still wider than
// the cell, its short name from "parameters.json".
ZorvFront.cellName = function (label, index, groupName) {
    var name = String(plugin.getParameterName(index));
    var prefix = groupName + ' ';
    if (name.length > prefix.length && name.substring(0, prefix.length) === prefix)
        name = name.substring(prefix.length);
    var shortName = ZorvFront.shortNames[index] || '';
    if (label.getStringWidth(name) > ZorvFront.px(ZorvFront.cellWidth - 4) && shortName !== '')
        name = shortName;
    return name;
};

// The number of host parameters: names end where the list ends.
ZorvFront.parameterCount = function () {
    var count = 0;
    while (count < 1024 && String(plugin.getParameterName(count)) !== '')
        count++;
    return count;
};

// ---- parameter cells ---------------------------------------------------------------------------

// The value text of parameter `index`, kept up to date by the panel (it shares the parameter).
ZorvFront.valueText = function (cell, index, y) {
    var display = ZorvFront.place(cell, new ParameterDisplayer('zorvValue', index), 2, y, ZorvFront.cellWidth - 4, 16);
    display.vstParameter = index;
    display.mouseEnabled = false;
    ZorvFront.valueTexts.push(display);
    return display;
};

ZorvFront.knob = function (cell, index) {
    var knob = ZorvFront.place(cell, new Knob('zorvKnob', index), 13, 24, 48, 48);
    knob.vstParameter = index;
    ZorvFront.valueText(cell, index, 80);
    return knob;
};

// An on/off parameter: a switch that toggles between 0 and 1.
ZorvFront.toggle = function (cell, index) {
    var toggle = ZorvFront.place(cell, new Button('zorvSwitch', index), 15, 37);
    toggle.vstParameter = index;
    ZorvFront.valueText(cell, index, 80);
    return toggle;
};

// A parameter of a few steps: a drop-down of its steps, labelled by the engine's texts. The
// list is made again whenever the preset changes (fillChoice): its steps and texts are those of
// the module the current preset plays (a filter's types differ from filter to filter). The box
// spans its cell, which is wider than a knob's, so a whole name shows beside the arrow.
ZorvFront.choice = function (cell, index) {
    var width = ZorvFront.choiceCellWidth;
    var menu = ZorvFront.place(cell, new DropDown('zorvChoice', index), 2, 38, width - 4, 24);
    menu.menuButton = 2;  // the left button (2) opens the list
    menu.vstParameter = index;
    ZorvFront.box(cell, 'zorvChoiceArrow', width - 13, 47).mouseEnabled = false;
    ZorvFront.choices.push({ index: index, menu: menu });
    ZorvFront.fillChoice(menu, index);
    return menu;
};

// The drop-down's entries from the parameter's current steps and texts, the current one chosen.
ZorvFront.fillChoice = function (menu, index) {
    var steps = Math.max(2, Math.min(ZorvFront.maxChoiceSteps, plugin.getParameterNumSteps(index)));
    menu.clearEntries();
    for (var k = 0; k < steps; k++)
        menu.addEntry(String(plugin.getParameterDisplay(index, k / (steps - 1))), k / (steps - 1));
    ZorvFront.showChoice(menu, index);
};

// The entry the engine shows for the parameter's value becomes current (a value between two
// steps counts as the step the host counts it as, which the engine's text names).
ZorvFront.showChoice = function (menu, index) {
    var shown = String(plugin.getParameterDisplay(index, plugin.getParameter(index)));
    for (var k = 0; k < menu.numEntries; k++) {
        if (String(menu.getEntry(k)) === shown) {
            menu.current = k;
            break;
        }
    }
    ZorvFront.fitChoice(menu);
};

// The pixels a drop-down's text has between the box's left padding (6) and the arrow.
ZorvFront.choiceTextWidth = function () {
    return ZorvFront.px(ZorvFront.choiceCellWidth - 23);
};

// The chosen name shows whole: one too wide for the panel's font takes the narrow one.
ZorvFront.fitChoice = function (menu) {
    menu.variant = '';
    if (menu.getStringWidth(String(menu.text)) > ZorvFront.choiceTextWidth())
        menu.variant = 'narrow';
};

// Every drop-down of a parameter, after a preset change.
ZorvFront.fillChoices = function () {
    var list = ZorvFront.choices || [];
    for (var i = 0; i < list.length; i++)
        ZorvFront.fillChoice(list[i].menu, list[i].index);
};

// A parameter's cell is active while the current preset has a module the parameter moves (a
// parameter that names no module always is); an inactive cell lies under a shade (style
// "zorvInactive"; a section without an active cell under one shade, its title too) and its
// control takes no input, so nothing reaches the host from it.
ZorvFront.parameterActive = function (index) {
    var targets = ZorvFront.parameterTargets[index] || [];
    if (targets.length === 0)
        return true;
    for (var i = 0; i < targets.length; i++) {
        // "layer1.oscGlobalParameters": a part of the module "layer1".
        var uid = String(targets[i]).split('.')[0];
        if (plugin.findModules(uid).length > 0)
            return true;
    }
    return false;
};

ZorvFront.showActiveCells = function () {
    var sections = ZorvFront.sectionItems || [];
    for (var s = 0; s < sections.length; s++) {
        var entry = sections[s];
        var any = false;
        for (var i = 0; i < entry.indices.length; i++) {
            var index = entry.indices[i];
            var active = ZorvFront.parameterActive(index);
            any = any || active;
            ZorvFront.shades[index].visible = !active;
            ZorvFront.controls[index].mouseEnabled = active;
        }
        // A section of inactive cells alone lies under one shade, not under one per cell.
        entry.shade.visible = !any;
        for (var k = 0; k < entry.indices.length && !any; k++)
            ZorvFront.shades[entry.indices[k]].visible = false;
    }
};

// Whether parameter `index` gets a drop-down (a few steps) rather than a knob or a switch.
ZorvFront.isChoice = function (index) {
    var steps = plugin.getParameterNumSteps(index);
    return steps > 2 && steps <= ZorvFront.maxChoiceSteps;
};

ZorvFront.cellWidthOf = function (index) {
    return ZorvFront.isChoice(index) ? ZorvFront.choiceCellWidth : ZorvFront.cellWidth;
};

// The cells' width in a group.
ZorvFront.cellsWidth = function (group) {
    var width = 0;
    for (var i = 0; i < group.indices.length; i++)
        width += ZorvFront.cellWidthOf(group.indices[i]);
    return width;
};

ZorvFront.cell = function (section, group, index, x, y) {
    var width = ZorvFront.cellWidthOf(index);
    var cell = ZorvFront.box(section, 'zorvCell', x, y, width, ZorvFront.cellHeight);
    var label = ZorvFront.text(cell, 'zorvName', '', 0, 4, width, 16);
    label.text = ZorvFront.cellName(label, index, group.name);
    var steps = plugin.getParameterNumSteps(index);
    var control;
    if (steps === 2)
        control = ZorvFront.toggle(cell, index);
    else if (ZorvFront.isChoice(index))
        control = ZorvFront.choice(cell, index);
    else
        control = ZorvFront.knob(cell, index);
    ZorvFront.controls[index] = control;
    // Over the cell while the preset lacks the parameter's modules (showActiveCells).
    var shade = ZorvFront.box(cell, 'zorvInactive', 0, 0, width, ZorvFront.cellHeight);
    shade.visible = false;
    ZorvFront.shades[index] = shade;
};

// A titled section of `width` at (x, y) holding the cells of `group`.
ZorvFront.section = function (group, x, y, width) {
    var height = ZorvFront.sectionHeader + ZorvFront.cellHeight + ZorvFront.sectionPadding;
    var section = ZorvFront.box(window, 'zorvSection', x, y, width, height);
    ZorvFront.text(section, 'zorvSectionTitle', group.name.toUpperCase(), 10, 4, width - 20, 18);
    var left = Math.floor((width - ZorvFront.cellsWidth(group)) / 2);
    for (var i = 0; i < group.indices.length; i++) {
        ZorvFront.cell(section, group, group.indices[i], left, ZorvFront.sectionHeader);
        left += ZorvFront.cellWidthOf(group.indices[i]);
    }
    // Over the whole section (its title too) while none of its parameters is active.
    var shade = ZorvFront.box(section, 'zorvInactive', 0, 0, width, height);
    shade.visible = false;
    ZorvFront.sectionItems.push({ indices: group.indices, shade: shade });
    return height;
};

// The groups' sections, flowing into rows that fill the panel's width; answers the y below them.
ZorvFront.sections = function (groups, top) {
    var inner = ZorvFront.width - 2 * ZorvFront.margin;
    var widthOf = function (g) { return ZorvFront.cellsWidth(g) + 2 * ZorvFront.sectionPadding; };
    var y = top;
    var i = 0;
    while (i < groups.length) {
        var row = [groups[i]];
        var used = widthOf(groups[i]);
        i++;
        while (i < groups.length && used + ZorvFront.sectionGap + widthOf(groups[i]) <= inner) {
            used += ZorvFront.sectionGap + widthOf(groups[i]);
            row.push(groups[i]);
            i++;
        }
        // The row's spare width is shared out among its sections.
        var spare = inner - used;
        var x = ZorvFront.margin;
        var height = 0;
        for (var k = 0; k < row.length; k++) {
            var extra = Math.floor(spare / row.length) + (k < spare % row.length ? 1 : 0);
            var width = widthOf(row[k]) + extra;
            height = ZorvFront.section(row[k], x, y, width);
            x += width + ZorvFront.sectionGap;
        }
        y += height + ZorvFront.rowGap;
    }
    return y;
};

// ---- oscillator displays -----------------------------------------------------------------------

// The oscillators' waveform displays. Each screen shows the first oscillator of its list that
// the current preset has (the factory presets name their oscillators by kind: "osc1" the
// wavetable oscillator, the row Wave Position selects; "qv1" the two-oscillator analog model;
// "tk1" the four shape lanes, lane 1 drawn; "add1" the additive oscillator's cycle), titled by
// that kind; a preset with none of them shows the screen's note instead, which names what the
// screen would show. Each screen holds a "Waveform" item (class "zorvWaveform", sized by its
// style). A display follows preset loads by itself; the panel redraws it when a host parameter
// of its module changes. Where the oscillator has single-cycle deformers, the section offers
// their choice and a left-button drag on the screen bends the cycle (the oscillator previews
// while dragging and keeps the shape on release).
ZorvFront.screens = [
    { sources: [{ module: 'osc1', waveform: 0, title: 'WAVETABLE SHAPE' },
                { module: 'qv1', waveform: 0, title: 'ANALOG SHAPE' },
                { module: 'tk1', waveform: 0, title: 'SHAPE LANES' }],
      title: 'WAVETABLE SHAPE', missing: 'NO WAVETABLE OR ANALOG OSCILLATOR IN THIS PRESET' },
    { sources: [{ module: 'add1', waveform: 0, title: 'ADDITIVE SHAPE' }],
      title: 'ADDITIVE SHAPE', missing: 'ONE OSCILLATOR IN THIS PRESET: ITS SHAPE IS ON THE LEFT' }
];

ZorvFront.displays = function (top) {
    var height = 92;
    var width = Math.floor((ZorvFront.width - 2 * ZorvFront.margin - ZorvFront.sectionGap) / 2);
    var screenWidth = width - 20, screenHeight = height - 34;
    ZorvFront.waveforms = [];
    for (var i = 0; i < ZorvFront.screens.length; i++) {
        var spec = ZorvFront.screens[i];
        var x = ZorvFront.margin + i * (width + ZorvFront.sectionGap);
        var section = ZorvFront.box(window, 'zorvSection', x, top, width, height);
        var title = ZorvFront.text(section, 'zorvSectionTitle', spec.title, 10, 4, 200, 18);
        var screen = ZorvFront.box(section, 'zorvScreen', 10, 26, screenWidth, screenHeight);
        var missing = ZorvFront.text(screen, 'zorvScreenHint', spec.missing, 0, Math.floor((screenHeight - 16) / 2),
                                     screenWidth, 16);
        // Inside the screen's border; its size is the style's ("zorvWaveform.size").
        var display = ZorvFront.place(screen, new Waveform('zorvWaveform'), 1, 1);
        display.sampleSource = spec.sources[0].module;
        var entry = { spec: spec, module: spec.sources[0].module, display: display, missing: missing, title: title,
                      deformers: null, hint: null };
        ZorvFront.deformerChoice(section, entry, width);
        ZorvFront.dragToDeform(entry);
        ZorvFront.waveforms.push(entry);
    }
    ZorvFront.showWaveforms();
    return top + height + ZorvFront.rowGap;
};

// The deformer choice at the right of a section's title (hidden while the module has none).
ZorvFront.deformerChoice = function (section, entry, width) {
    entry.hint = ZorvFront.text(section, 'zorvDeformHint', 'DRAG THE SHAPE TO BEND IT', width - 276, 6, 180, 14);
    var menu = ZorvFront.place(section, new DropDown('zorvDeformer', -1), width - 90, 4, 80, 18);
    menu.menuButton = 2;  // the left button
    menu.wantChangesNotifications = true;
    menu.whenChanged = function (value) {
        entry.display.currentDeformer = Math.round(value);
        ZorvFront.showDeformer(entry);
    };
    entry.deformers = menu;
    entry.deformersArrow = ZorvFront.box(section, 'zorvChoiceArrow', width - 24, 10);
    entry.deformersArrow.mouseEnabled = false;
};

// A left-button drag on the display drives the source's deformer, in curve coordinates (x 0 .. 1
// over the cycle, y -1 .. 1). A source without deformers ignores the calls.
ZorvFront.dragToDeform = function (entry) {
    var display = entry.display;
    var dragging = false;
    display.whenClick = function (x, y) {
        if (display.numDeformers <= 0)
            return;
        dragging = true;
        display.deformStart(x, y);
    };
    display.whenDrag = function (x, y) {
        if (dragging)
            display.deformMove(x, y);
    };
    display.whenRelease = function (x, y) {
        if (!dragging)
            return;
        dragging = false;
        display.deformEnd(x, y);
    };
};

// The deformer menu's entries and current choice, from the display's source.
ZorvFront.showDeformer = function (entry) {
    var display = entry.display;
    var count = display.numDeformers;
    var menu = entry.deformers;
    if (menu.numEntries !== count) {
        menu.clearEntries();
        for (var k = 0; k < count; k++)
            menu.addEntry(String(display.getDeformerName(k)).toUpperCase(), k);
    }
    if (count > 0) {
        menu.current = display.currentDeformer;
        menu.text = menu.getEntry(display.currentDeformer);
    }
    menu.visible = count > 0;
    entry.deformersArrow.visible = count > 0;
    entry.hint.visible = count > 0;
};

// The first source of a screen's list that the current preset has (null when it has none);
// the display is left on it, or on the list's first source.
ZorvFront.chooseSource = function (entry) {
    var display = entry.display;
    var sources = entry.spec.sources;
    for (var k = 0; k < sources.length; k++) {
        if (String(display.sampleSource) !== sources[k].module)
            display.sampleSource = sources[k].module;
        if (display.numWaveforms > sources[k].waveform) {
            if (display.currentWaveform !== sources[k].waveform)
                display.currentWaveform = sources[k].waveform;
            return sources[k];
        }
    }
    display.sampleSource = sources[0].module;
    return null;
};

// Every display after a preset change: the shape of the oscillator the preset plays, or the
// screen's note.
ZorvFront.showWaveforms = function () {
    var list = ZorvFront.waveforms || [];
    for (var i = 0; i < list.length; i++) {
        var entry = list[i];
        var source = ZorvFront.chooseSource(entry);
        entry.module = source !== null ? source.module : entry.spec.sources[0].module;
        entry.title.text = source !== null ? source.title : entry.spec.title;
        entry.missing.visible = source === null;
        ZorvFront.showDeformer(entry);
        entry.display.refresh();
    }
};

// The modules a host parameter moves, from "parameters.json" ("m": {"t": uid or [uids]}, or an
// array of such targets, each with its own range).
ZorvFront.parameterModules = function (pack) {
    var modules = [];
    var description = ZorvFront.parameterFile(pack);
    var entries = description.p || [];
    for (var i = 0; i < entries.length; i++) {
        var m = entries[i] ? entries[i].m : null;
        var targets = m instanceof Array ? m : (m ? [m] : []);
        var uids = [];
        for (var j = 0; j < targets.length; j++) {
            var target = targets[j] ? targets[j].t : null;
            if (typeof target === 'string')
                uids.push(target);
            else if (target instanceof Array)
                uids = uids.concat(target);
        }
        modules.push(uids);
    }
    return modules;
};

// Every value text reads its parameter's text again: a text may depend on other parameters (LFO
// Rate reads as a note division while LFO Sync is on) and on the preset's modules.
ZorvFront.showValueTexts = function () {
    var list = ZorvFront.valueTexts || [];
    for (var i = 0; i < list.length; i++)
        list[i].refresh();
};

// A host parameter moved (from the panel, the host, a script): the value texts follow, and the
// displays of the modules it moves draw again (the wavetable's row follows Wave Position and
// the wavetable itself; a wavetable that loads later is drawn when it is there).
ZorvFront.parameterChanged = function (index) {
    ZorvFront.showValueTexts();
    var choices = ZorvFront.choices || [];
    for (var c = 0; c < choices.length; c++)
        if (choices[c].index === index)
            ZorvFront.showChoice(choices[c].menu, index);
    var targets = ZorvFront.parameterTargets[index] || [];
    var list = ZorvFront.waveforms || [];
    for (var i = 0; i < list.length; i++)
        if (targets.indexOf(list[i].module) >= 0)
            list[i].display.refresh();
};

// ---- playing ----------------------------------------------------------------------------------

ZorvFront.playing = function (top) {
    var height = ZorvFront.height - ZorvFront.margin - top;
    var section = ZorvFront.box(window, 'zorvSection', ZorvFront.margin, top, ZorvFront.width - 2 * ZorvFront.margin,
                                height);
    var mod = ZorvFront.place(section, new Modwheel('zorvModWheel'), 14, 12);
    var bend = ZorvFront.place(section, new Pitchwheel('zorvPitchWheel'), 50, 12);
    ZorvFront.text(section, 'zorvWheelName', 'MOD', 8, height - 18, 40, 14);
    ZorvFront.text(section, 'zorvWheelName', 'PITCH', 44, height - 18, 40, 14);
    var keyboard = ZorvFront.place(section, new Keyboard('zorvKeyboard'), 94, 12);
    ZorvFront.controls.modWheel = mod;
    ZorvFront.controls.pitchWheel = bend;
    ZorvFront.controls.keyboard = keyboard;
};

// ---- title bar: presets and output level ------------------------------------------------------

ZorvFront.presetName = function (path) {
    var name = String(path);
    var slash = name.lastIndexOf('/');
    if (slash >= 0)
        name = name.substring(slash + 1);
    return name.replace(/\.dvkp$/, '');
};

// The browser's categories, in the order its menu shows them; a preset names its own with the
// key "category" (presets without one, or with another, follow under their own or "Other").
ZorvFront.categoryOrder = ['Keys', 'Bass', 'Lead', 'Pad', 'Pluck', 'Organ', 'FX', 'Sampled'];

// The category a preset of the pack states, read from its file ("Other" when it states none or
// the file does not parse).
ZorvFront.presetCategory = function (pack, path) {
    try {
        var preset = JSON.parse(String(pack.readFile('presets/' + path) || '{}'));
        if (preset && typeof preset.category === 'string' && preset.category.length > 0)
            return preset.category.replace(/\//g, '-');
    } catch (e) {
    }
    return 'Other';
};

// The user's content (the data folder), whose "presets" holds the user presets; null without one.
ZorvFront.userPresets = function () {
    var project = plugin.project;
    return project ? project.userExpansion : null;
};

// The categories the user gave their presets when saving them, by preset name (the engine's
// preset file holds the sound only); kept in the configuration as JSON text.
ZorvFront.userCategoriesKey = 'userPresetCategories';

ZorvFront.userCategories = function () {
    try {
        var map = JSON.parse(String(plugin.getConfigurationProperty(ZorvFront.userCategoriesKey, '{}')));
        return map !== null && typeof map === 'object' ? map : {};
    } catch (e) {
        return {};
    }
};

// The category of a user preset: the one chosen when it was saved, else the one its file states.
ZorvFront.userPresetCategory = function (user, path, categories) {
    var name = ZorvFront.presetName(path);
    var chosen = categories[name];
    if (typeof chosen === 'string' && chosen.length > 0)
        return chosen.replace(/\//g, '-');
    return ZorvFront.presetCategory(user, path);
};

// The pack's presets and the user's (the data folder's "presets"), grouped by category (in
// categoryOrder, then other categories by name) and by name within each, a pack preset before a
// user preset of the same name: fills ZorvFront.presets (names), ZorvFront.categories (each
// preset's), ZorvFront.packIndex (a pack preset's index in the pack, -1 for a user preset) and
// ZorvFront.userIndex (a user preset's index in the user content, -1 for a pack preset).
ZorvFront.listPresets = function (pack) {
    var entries = [];
    var add = function (name, category, index, userIndex) {
        var rank = ZorvFront.categoryOrder.indexOf(category);
        entries.push({ name: name, category: category, index: index, user: userIndex,
                       rank: rank < 0 ? ZorvFront.categoryOrder.length : rank });
    };
    var i, path;
    for (i = 0; pack && i < pack.numPresets; i++) {
        path = String(pack.getPreset(i));
        add(ZorvFront.presetName(path), ZorvFront.presetCategory(pack, path), i, -1);
    }
    var user = ZorvFront.userPresets();
    var categories = ZorvFront.userCategories();
    for (i = 0; user && i < user.numPresets; i++) {
        path = String(user.getPreset(i));
        add(ZorvFront.presetName(path), ZorvFront.userPresetCategory(user, path, categories), -1, i);
    }
    entries.sort(function (a, b) {
        if (a.rank !== b.rank)
            return a.rank - b.rank;
        if (a.category !== b.category)
            return a.category < b.category ? -1 : 1;
        if (a.name !== b.name)
            return a.name < b.name ? -1 : 1;
        if ((a.user < 0) !== (b.user < 0))
            return a.user < 0 ? -1 : 1;
        return a.index !== b.index ? a.index - b.index : a.user - b.user;
    });
    ZorvFront.presets = [];
    ZorvFront.categories = [];
    ZorvFront.packIndex = [];
    ZorvFront.userIndex = [];
    for (i = 0; i < entries.length; i++) {
        ZorvFront.presets.push(entries[i].name);
        ZorvFront.categories.push(entries[i].category);
        ZorvFront.packIndex.push(entries[i].index);
        ZorvFront.userIndex.push(entries[i].user);
    }
};

// The browser's entries: a sub-menu per category.
ZorvFront.fillBrowser = function () {
    var browser = ZorvFront.browser;
    if (!browser)
        return;
    browser.clearEntries();
    for (var i = 0; i < ZorvFront.presets.length; i++)
        browser.addEntry(ZorvFront.categories[i] + '/' + ZorvFront.presets[i], i);
};

// The preset browser's drop-down follows the instrument's preset: its entry when the preset is
// one of the list, else the preset's own name.
ZorvFront.showCurrentPreset = function () {
    var browser = ZorvFront.browser;
    if (!browser)
        return;
    var current = String(plugin.programName);
    for (var i = 0; i < ZorvFront.presets.length; i++) {
        if (ZorvFront.presets[i] === current) {
            browser.current = i;
            browser.text = current;
            return;
        }
    }
    browser.text = current;
};

// Loads the preset at a position of the browser's list (wrapping around it).
ZorvFront.loadPreset = function (position) {
    var count = ZorvFront.presets.length;
    if (!ZorvFront.expansion || count === 0)
        return;
    position = ((position % count) + count) % count;
    var user = ZorvFront.userPresets();
    if (ZorvFront.userIndex[position] >= 0 && user)
        user.loadPreset(ZorvFront.userIndex[position]);
    else
        ZorvFront.expansion.loadPreset(ZorvFront.packIndex[position]);
    ZorvFront.showCurrentPreset();
};

// The list position of the current preset (-1 when it is not one of the list).
ZorvFront.currentPresetIndex = function () {
    return ZorvFront.presets.indexOf(String(plugin.programName));
};

ZorvFront.stepPreset = function (step) {
    var at = ZorvFront.currentPresetIndex();
    ZorvFront.loadPreset(at < 0 ? (step > 0 ? 0 : -1) : at + step);
};

ZorvFront.titleBar = function () {
    ZorvFront.box(window, 'zorvTitleBar', 0, 0, ZorvFront.width, ZorvFront.titleHeight);
    ZorvFront.box(window, 'zorvTitleAccent', 0, ZorvFront.titleHeight - 3, ZorvFront.width, 3);
    ZorvFront.text(window, 'zorvTitle', 'ZORV SYNTH', 20, 12, 220, 30);

    // Presets: previous, the list (a sub-menu per category), next.
    ZorvFront.listPresets(ZorvFront.expansion);
    ZorvFront.text(window, 'zorvLabel', 'PRESET', 262, 20, 56, 16);
    var prev = ZorvFront.place(window, new KickButton('zorvPrev', -1), 322, 14);
    var browser = ZorvFront.place(window, new DropDown('zorvPresetBrowser', -1), 356, 14, 260, 28);
    var next = ZorvFront.place(window, new KickButton('zorvNext', -1), 622, 14);
    ZorvFront.box(window, 'zorvChoiceArrow', 596, 25).mouseEnabled = false;
    browser.separators = '/';
    browser.menuButton = 2;  // the left button
    browser.wantChangesNotifications = true;
    browser.whenChanged = function (value) { ZorvFront.loadPreset(Math.round(value)); };
    prev.whenSet = function () { ZorvFront.stepPreset(-1); };
    next.whenSet = function () { ZorvFront.stepPreset(1); };
    ZorvFront.browser = browser;
    ZorvFront.fillBrowser();
    ZorvFront.controls.presetPrevious = prev;
    ZorvFront.controls.presetNext = next;
    ZorvFront.showCurrentPreset();
    ZorvFront.saving();
    ZorvFront.scaleChoice();

    // Output level: a lamp and a bar per channel.
    ZorvFront.text(window, 'zorvLabel', 'OUTPUT', 720, 20, 56, 16);
    var channels = ['L', 'R'];
    for (var c = 0; c < 2; c++) {
        var y = 16 + c * 14;
        ZorvFront.text(window, 'zorvMeterName', channels[c], 780, y - 3, 12, 14);
        ZorvFront.place(window, new VuLed(c === 0 ? 'zorvLedLeft' : 'zorvLedRight'), 794, y - 2);
        var meter = ZorvFront.place(window, new VuMeter('zorvMeter'), 812, y);
        meter.provider = 'plugin.output';
        meter.channel = c;
        ZorvFront.controls['meter' + c] = meter;
    }
};

// ---- saving the sound as a user preset ------------------------------------------------------------

// Why `name` cannot name a preset file ('' when it can): the name becomes the file's name in
// the data folder's "presets", so it must not leave that folder (no path separators, no ".."),
// nor hold control characters or the characters file systems refuse (which the engine would
// drop, saving the sound under another name than the one shown).
ZorvFront.presetNameProblem = function (name) {
    if (name.length === 0)
        return 'Type a name for the preset.';
    for (var i = 0; i < name.length; i++) {
        var code = name.charCodeAt(i);
        if (code < 32 || code === 127)
            return 'A preset name cannot hold control characters.';
        if ('/\\:*?"<>|'.indexOf(name.charAt(i)) >= 0)
            return 'A preset name cannot hold any of / \\ : * ? " < > |.';
    }
    if (name.indexOf('..') >= 0 || name.charAt(0) === '.')
        return 'A preset name cannot begin with "." or hold "..".';
    return '';
};

// The position in the browser's list of the pack's preset named `name` (compared without case:
// "init" would read as "Init" in the list), -1 when the pack has none.
ZorvFront.factoryPresetNamed = function (name) {
    var lower = name.toLowerCase();
    for (var i = 0; i < ZorvFront.presets.length; i++)
        if (ZorvFront.packIndex[i] >= 0 && ZorvFront.presets[i].toLowerCase() === lower)
            return i;
    return -1;
};

// Whether the user has a preset named `name` already (its file would be replaced).
ZorvFront.userPresetNamed = function (name) {
    for (var i = 0; i < ZorvFront.presets.length; i++)
        if (ZorvFront.userIndex[i] >= 0 && ZorvFront.presets[i] === name)
            return true;
    return false;
};

// Saves the current sound as the user preset `name` in `category`; the browser lists it at once.
// A name that cannot be a file name is refused with a message, and nothing is written. So is
// the name of a factory preset: a user preset of that name would stand in the list beside the
// factory one under the same name, and which of the two is loaded would not show. Replacing a
// user preset asks first; "Cancel" writes nothing and leaves the bar open for another name.
ZorvFront.savePreset = function (name, category) {
    name = String(name).replace(/^\s+|\s+$/g, '');
    var problem = ZorvFront.presetNameProblem(name);
    if (problem === '' && ZorvFront.factoryPresetNamed(name) >= 0)
        problem = '"' + name + '" is the name of a factory preset: choose another name.';
    if (problem !== '') {
        alert('The preset was not saved. ' + problem);
        return false;
    }
    if (ZorvFront.userPresetNamed(name) &&
        alertEx('Replace Preset', 'You have a preset named "' + name + '" already. Replace it with the current sound?',
                ['Replace', 'Cancel'], 1) !== 0)
        return false;
    var categories = ZorvFront.userCategories();
    categories[name] = String(category);
    plugin.setConfigurationProperty(ZorvFront.userCategoriesKey, JSON.stringify(categories));
    plugin.writeConfiguration();
    plugin.saveUserPreset(name);  // a failed write shows the engine's own alert
    ZorvFront.listPresets(ZorvFront.expansion);
    ZorvFront.fillBrowser();
    ZorvFront.showCurrentPreset();
    return ZorvFront.currentPresetIndex() >= 0;
};

// The title bar's Save button, and the bar it opens over the browser: the name (a click types
// it, the current preset's name to start with), the category, Save and Cancel.
ZorvFront.saving = function () {
    var open = ZorvFront.text(window, 'zorvButton', 'SAVE', 658, 14, 46, 28);
    open.mouseEnabled = true;
    var bar = ZorvFront.box(window, 'zorvSaveBar', 264, 6, 448, 44);
    var name = ZorvFront.text(bar, 'zorvSaveName', '', 8, 8, 184, 28);
    name.mouseEnabled = true;
    name.whenClick = function () { name.editText(); };
    var category = ZorvFront.place(bar, new DropDown('zorvChoice', -1), 198, 10, 104, 24);
    for (var k = 0; k < ZorvFront.categoryOrder.length; k++)
        category.addEntry(ZorvFront.categoryOrder[k], k);
    category.menuButton = 2;  // the left button
    category.wantChangesNotifications = true;
    category.whenChanged = function (value) { category.text = ZorvFront.categoryOrder[Math.round(value)] || ''; };
    ZorvFront.box(bar, 'zorvChoiceArrow', 286, 19).mouseEnabled = false;
    var save = ZorvFront.text(bar, 'zorvButton', 'SAVE', 308, 8, 62, 28);
    save.mouseEnabled = true;
    var cancel = ZorvFront.text(bar, 'zorvButton', 'CANCEL', 376, 8, 64, 28);
    cancel.mouseEnabled = true;
    bar.visible = false;
    open.whenClick = function () {
        var at = ZorvFront.currentPresetIndex();
        var current = at >= 0 ? ZorvFront.categories[at] : '';
        var k = Math.max(0, ZorvFront.categoryOrder.indexOf(current));
        name.text = String(plugin.programName);
        category.current = k;
        category.text = ZorvFront.categoryOrder[k];
        bar.visible = true;
    };
    save.whenClick = function () {
        if (ZorvFront.savePreset(name.text, category.text))
            bar.visible = false;
    };
    cancel.whenClick = function () { bar.visible = false; };
    ZorvFront.controls.saveOpen = open;
    ZorvFront.controls.saveBar = bar;
    ZorvFront.controls.saveName = name;
    ZorvFront.controls.saveCategory = category;
    ZorvFront.controls.save = save;
    ZorvFront.controls.saveCancel = cancel;
};

// ---- editor scale ----------------------------------------------------------------------------------

// The scale the style sheet gives sizes at: a box of the class "zorvScaleProbe" is 1000 x 1000
// pixels at scale 1 ("size" in front.properties), and the style sheet multiplies it by the scale.
ZorvFront.editorScale = function () {
    var probe = new Panel('zorvScaleProbe');
    window.addView(probe);
    var scale = probe.width / 1000;
    window.removeView(probe);
    return scale > 0 ? scale : 1;
};

// The scale kept in the configuration, in percent (0 for the automatic choice or none).
ZorvFront.keptScale = function () {
    var kept = parseFloat(plugin.getConfigurationProperty('scaling', '0'));
    return kept > 0 ? Math.round(kept * 100) : 0;
};

// Keeps one of ZorvFront.scales (in percent) and its bitmap folder in the configuration, as the
// plug-in writes its own choice ("scaling" with six decimals); false for any other percentage.
// The plug-in reads them when it is made: the editor opens at the new size the next time the
// plug-in is loaded, the open one keeps its size.
ZorvFront.chooseScale = function (percent) {
    for (var k = 0; k < ZorvFront.scales.length; k++) {
        var entry = ZorvFront.scales[k];
        if (entry.percent !== percent)
            continue;
        plugin.setConfigurationProperty('scaling', (percent / 100).toFixed(6));
        plugin.setConfigurationProperty('scalingFolder', entry.folder);
        plugin.writeConfiguration();
        return true;
    }
    return false;
};

// The size choice beside the product's name: ZorvFront.scales as percentages, showing the one
// kept for the next time the plug-in is loaded (the editor's own scale when none is kept).
ZorvFront.scaleChoice = function () {
    var scales = ZorvFront.scales;
    var label = function (percent) { return percent + '%'; };
    var menu = ZorvFront.place(window, new DropDown('zorvChoice', -1), 200, 17, 58, 22);
    ZorvFront.box(window, 'zorvChoiceArrow', 244, 25).mouseEnabled = false;
    var shown = ZorvFront.keptScale() || Math.round(ZorvFront.scale * 100);
    var current = 0;
    for (var k = 0; k < scales.length; k++) {
        menu.addEntry(label(scales[k].percent), k);
        if (scales[k].percent === shown)
            current = k;
    }
    menu.current = current;
    menu.text = label(scales[current].percent);
    menu.menuButton = 2;  // the left button
    menu.wantChangesNotifications = true;
    menu.whenChanged = function (value) {
        var entry = scales[Math.round(value)];
        if (entry !== undefined && ZorvFront.chooseScale(entry.percent))
            menu.text = label(entry.percent);
    };
    ZorvFront.controls.scale = menu;
};

// ---- entry points -----------------------------------------------------------------------------

function main() {
    ZorvFront.scale = ZorvFront.editorScale();
    ZorvFront.controls = {};
    ZorvFront.valueTexts = [];
    ZorvFront.choices = [];
    ZorvFront.shades = {};
    ZorvFront.sectionItems = [];
    ZorvFront.editing = {};
    ZorvFront.expansion = ZorvFront.factoryPack();
    ZorvFront.box(window, 'zorvBackground', 0, 0, ZorvFront.width, ZorvFront.height);
    ZorvFront.titleBar();
    var y = ZorvFront.sections(ZorvFront.parameterGroups(ZorvFront.expansion), ZorvFront.titleHeight + ZorvFront.rowGap);
    y = ZorvFront.displays(y);
    ZorvFront.playing(y);
    ZorvFront.parameterTargets = ZorvFront.parameterModules(ZorvFront.expansion);
    ZorvFront.showActiveCells();
    plugin.whenParameterChanged = function (index) { ZorvFront.parameterChanged(index); };
    plugin.wantParametersNotifications = true;
    window.notifyEvent = function (name) {
        if (name === 'whenPresetChanged') {
            ZorvFront.showCurrentPreset();
            ZorvFront.fillChoices();
            ZorvFront.showActiveCells();
            ZorvFront.showWaveforms();
            ZorvFront.showValueTexts();
        }
    };
}

// Edit gestures of the panel's controls (the host hears of them from the editor itself).
function beginEdit(index) {
    ZorvFront.editing[index] = true;
}

function endEdit(index) {
    delete ZorvFront.editing[index];
}

function whenClosed() {
    plugin.wantParametersNotifications = false;
    ZorvFront.waveforms = [];
    ZorvFront.valueTexts = [];
    ZorvFront.choices = [];
    ZorvFront.shades = {};
    ZorvFront.sectionItems = [];
    ZorvFront.editing = {};
    ZorvFront.controls = {};
    ZorvFront.browser = null;
    ZorvFront.expansion = null;
}
