// The administrator pages' script outside a browser: the input forms of
// trigger texts and the command fields they become, as dispatchd reads
// them back for the edit pages (the display forms are hexadecimal and
// decimal lists and character references).
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

function loadAdminScript() {
  const context = { module: { exports: {} }, document: { addEventListener() {} }, SEP: "^|^" };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(path.join(__dirname, "../../unit/www/admin.js"), "utf8"), context);
  return context.module.exports;
}

const admin = loadAdminScript();

test("texts become the command fields of their input form", () => {
  const cases = [
    // [text, form, field]
    ["Hi there", 0, "Hi there"],
    ["caf\u00e9", 1, "caf\u00e9"],
    ["48;69", 2, "48;69"],
    [" 48 ; 0069;", 2, "48;69"],
    ["72;105", 3, "72;105"],
    ["Hi", 4, "&#72;&#105;"],
    ["a^|^b", 4, "&#97;&#94;&#124;&#94;&#98;"],
    ["<script>", 4, "&#60;&#115;&#99;&#114;&#105;&#112;&#116;&#62;"],
    ["\u20ac\ud83d\ude00", 4, "&#8364;&#128512;"],
  ];
  for (const [text, form, field] of cases)
    assert.deepEqual({ ...admin.encodedField(text, form, "text") }, { value: field }, JSON.stringify([text, form]));
});

test("texts that cannot travel in their form are refused with a reason", () => {
  const cases = [
    ["", 0, /Give the text/],
    ["caf\u00e9", 0, /beyond ASCII: choose Unicode/],
    ["\u20ac", 1, /beyond extended ASCII/],
    ["a^|^b", 0, /may not hold/],
    ["a]|[b", 1, /may not hold/],
    ["a*^*b", 0, /may not hold/],
    ["48;;69", 2, /separated by single/],
    ["10000", 2, /no hexadecimal code unit/],
    ["65536", 3, /no decimal code unit/],
    ["4g", 2, /no hexadecimal/],
    ["1.5", 3, /no decimal/],
  ];
  for (const [text, form, reason] of cases) {
    const result = admin.encodedField(text, form, "text");
    assert.equal(result.value, undefined, JSON.stringify([text, form]));
    assert.match(result.error, reason);
  }
});

test("a Unicode text shown in one form converts to the others unchanged", () => {
  const units = [0x48, 0x20ac, 0xd83d, 0xde00];
  for (const form of [2, 3, 4]) {
    const shown = admin.unitsText(units, form);
    assert.deepEqual([...admin.textUnits(shown, form).units], units, "form " + form);
  }
  assert.equal(admin.unitsText(units, 2), "48;20ac;d83d;de00");
  assert.equal(admin.unitsText(units, 3), "72;8364;55357;56832");
});

test("lengths and message parts follow the encoding", () => {
  assert.equal(admin.textLength("48;69;6a", 2), 3);
  assert.equal(admin.textLength("\ud83d\ude00", 4), 2);
  const parts = [[160, 0, 1], [161, 0, 2], [309, 0, 3], [140, 1, 1], [141, 1, 2], [70, 2, 1], [71, 2, 2],
    [128, 4, 2], [129, 4, 3]];
  for (const [length, form, expected] of parts) assert.equal(admin.messageParts(length, form), expected);
});

test("lists and replies as the trigger commands use them", () => {
  assert.equal(admin.listField([]), "[null]]|[");
  assert.equal(admin.listField(["Team A", "B"]), "Team A]|[B]|[");
  assert.equal(admin.changeSucceeded("ERROR: SUCCESS"), true);
  assert.equal(admin.changeSucceeded("SUCCESS"), true);
  assert.equal(admin.changeSucceeded("ERROR: ERROR:Broadcast Trigger Already Exists."), false);
});
