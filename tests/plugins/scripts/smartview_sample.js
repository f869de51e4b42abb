// Sample SmartView script: two pages of counters kept by the script itself, each row a name and a value.
var pages = {
  "Counters": [["ticks", 0], ["switches", 0]],
  "Limits": [["stack", 1024], ["heap", 4096]]
};
var cursor = {};

function init() {
  cursor = {};
}

function getName() {
  return "Sample view";
}

function getPages() {
  return ["Counters", "Limits"];
}

function getColHeaders(page) {
  return ["Name", "Value"];
}

function row(page) {
  var rows = pages[page];
  if (rows == undefined || cursor[page] >= rows.length) return [];
  var r = rows[cursor[page]];
  cursor[page] = cursor[page] + 1;
  return [r[0], "" + r[1]];
}

function getFirstRow(page) {
  cursor[page] = 0;
  return row(page);
}

function getNextRow(page) {
  return row(page);
}

function onTargetChanged() {
  pages["Counters"][0][1] = pages["Counters"][0][1] + 1;
}
