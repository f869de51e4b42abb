// Sample SmartView script for cm4_o0.elf: its globals through Debug.evaluate on two pages, scalar values
// by expression and one row per sensor record.
var VALUES = ["current_mode", "last_value.u", "last_value.i", "filter_state", "status_flags.count",
              "status_flags.delta", "history[0]", "history[15]", "matrix[2][3]", "banner"];
var SENSORS = 3;
var cursor = 0;

function init() {
  cursor = 0;
}

function getName() {
  return "Firmware globals";
}

function getPages() {
  return ["Values", "Sensors"];
}

function getColHeaders(page) {
  if (page == "Sensors") return ["Name", "Offset", "Gain", "Mode", "Scale"];
  return ["Expression", "Value"];
}

// A char array (an Array of codes) as text up to its first zero.
function text(codes) {
  var s = "";
  for (var i = 0; i < codes.length && codes[i] != 0; i++) s += String.fromCharCode(codes[i]);
  return s;
}

function row(page) {
  var i = cursor;
  cursor = cursor + 1;
  if (page == "Values") {
    if (i >= VALUES.length) return [];
    return [VALUES[i], "" + Debug.evaluate(VALUES[i])];
  }
  if (page == "Sensors") {
    if (i >= SENSORS) return [];
    var s = Debug.evaluate("sensors[" + i + "]");
    return [text(s.name), "" + s.offset, "" + s.gain, "" + s.mode, "" + s.scale];
  }
  return [];
}

function getFirstRow(page) {
  cursor = 0;
  return row(page);
}

function getNextRow(page) {
  return row(page);
}

function onTargetChanged() {
}
