// Factory front panel: the editor runs this file, then main(). It builds the panel the host
// shows: a background, a title bar with the product's name and one cell per host parameter
// holding a knob bound to that parameter. Widget classes that this build does not have are
// left out; each cell then shows a mark in the knob's place.

var ZorvFront = {
    width: 1000,
    height: 640,
    columns: 8,
    cellWidth: 110,
    cellHeight: 150,
    cellGap: 8,
    left: 36,
    top: 90,
    editing: {}
};

// A panel of a style class at a rectangle, added to `parent`.
ZorvFront.box = function (parent, style, x, y, width, height) {
    var item = new Panel(style);
    parent.addView(item);
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    return item;
};

// A text of a style class at a rectangle, when the text class exists.
ZorvFront.text = function (parent, style, text, x, y, width, height) {
    if (typeof TextBox === 'undefined')
        return null;
    var item = new TextBox(style, -1);
    parent.addView(item);
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.text = text;
    return item;
};

// The number of host parameters: names end where the list ends.
ZorvFront.parameterCount = function () {
    var count = 0;
    while (count < 256 && String(plugin.getParameterName(count)) !== '')
        count++;
    return count;
};

ZorvFront.cell = function (index) {
    var column = index % ZorvFront.columns;
    var row = Math.floor(index / ZorvFront.columns);
    var x = ZorvFront.left + column * (ZorvFront.cellWidth + ZorvFront.cellGap);
    var y = ZorvFront.top + row * (ZorvFront.cellHeight + ZorvFront.cellGap);
    var cell = ZorvFront.box(window, 'zorvParameter', x, y, ZorvFront.cellWidth, ZorvFront.cellHeight);
    if (typeof Knob !== 'undefined') {
        var knob = new Knob('zorvKnob', index);
        cell.addView(knob);
        knob.x = 15;
        knob.y = 16;
        knob.width = 80;
        knob.height = 80;
        knob.vstParameter = index;
    } else {
        ZorvFront.box(cell, 'zorvParameterMark', 35, 36, 40, 40);
    }
    ZorvFront.text(cell, 'zorvName', String(plugin.getParameterName(index)), 4, 112, ZorvFront.cellWidth - 8, 24);
};

function main() {
    ZorvFront.box(window, 'zorvBackground', 0, 0, ZorvFront.width, ZorvFront.height);
    ZorvFront.box(window, 'zorvTitleBar', 0, 0, ZorvFront.width, 56);
    ZorvFront.box(window, 'zorvTitleAccent', 0, 52, ZorvFront.width, 4);
    ZorvFront.text(window, 'zorvTitle', 'Zorv Synth', 24, 12, 400, 32);
    var count = ZorvFront.parameterCount();
    for (var i = 0; i < count; i++)
        ZorvFront.cell(i);
}

// Edit gestures of the panel's controls (the host hears of them from the editor itself).
function beginEdit(index) {
    ZorvFront.editing[index] = true;
}

function endEdit(index) {
    delete ZorvFront.editing[index];
}

function whenClosed() {
    ZorvFront.editing = {};
}
