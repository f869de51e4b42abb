// SmartView script for the window tests: it logs every call, and its pages hold the awkward cases.
var calls = [];
var cursor = 0;
var columns = 3;
var big = "";
for (var i = 0; i < 10000; i++) big = big + "w";
var rows = {
  "Main": [["b", "12", "say \"hi\""], ["a", "9", ""], ["c", "100", "x,y"]],
  "Short": [["one", "1"], ["two", "2", "full"]],
  "Wide": [["wide", "1", big]],
  "Odd \"q\" \\ page": [["q", "1", "odd"]]
};

function init() {
  calls = [];
}

function getName() {
  return "Probe";
}

function getPages() {
  return ["Main", "Short", "Wide", "Endless", "Odd \"q\" \\ page"];
}

function getColHeaders(page) {
  calls.push("getColHeaders");
  var headers = ["Name", "Va\"lue", "Note", "Extra"];
  return headers.slice(0, columns);
}

function row(page) {
  if (page == "Endless") {
    cursor = cursor + 1;
    return ["r" + cursor, "" + cursor, ""];
  }
  var list = rows[page];
  if (list == undefined || cursor >= list.length) return [];
  cursor = cursor + 1;
  return list[cursor - 1];
}

function getFirstRow(page) {
  calls.push("getFirstRow");
  cursor = 0;
  return row(page);
}

function getNextRow(page) {
  calls.push("getNextRow");
  return row(page);
}

function onTargetChanged() {
  calls.push("onTargetChanged");
}
