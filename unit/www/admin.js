// The scripts of the administrator's pages: triggers, pre-configured
// messages, authorised senders, SMS users, international dialing, the
// modem, load balancing and the receive interface. Loaded after sms.js,
// whose command path (sendCommand, notice) they use. Commands are the
// unit's administration commands, fields ended by "^|^", list items by
// "]|["; the settings the unit keeps in files of its own go to the
// settings address (POST /settings.gate), never as a path.
"use strict";

var ITEM = "]|[";
var NULL_LIST = "[null]" + ITEM;

// The web front's versions, for the pages that are not ours.
var bookDelelem = window.delelem;
var bookPostValue = window.post_value;
var bookReplaceSpace = window.replace_space;
var bookAddRecipients = window.addRecipients;

// --- Text forms -------------------------------------------------------------
//
// A text travels in one of the input forms of its encoding digit: 0 ASCII
// and 1 extended ASCII as they stand; Unicode as 2 hexadecimal or 3 decimal
// code units separated by ";", or 4 (and 5, 6) as characters, which are sent
// as "&#N;" references so that no separator of the command can occur.

// Code points of a JavaScript string.
function codePoints(text) {
  var points = [];
  for (var i = 0; i < text.length; i++) {
    var c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      var d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) { points.push(0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00)); i++; continue; }
    }
    points.push(c);
  }
  return points;
}

// UTF-16 code units of a text in `form`; {error} when it is not one.
function textUnits(text, form) {
  var units = [];
  if (form === 2 || form === 3) {
    var items = String(text).split(";");
    for (var i = 0; i < items.length; i++) {
      var item = items[i].trim();
      if (item === "") {
        if (i === items.length - 1 && i > 0) continue;
        return { error: "Write the code units separated by single \";\"." };
      }
      var ok = form === 2 ? /^[0-9a-fA-F]{1,4}$/.test(item) : /^[0-9]{1,5}$/.test(item);
      var value = parseInt(item, form === 2 ? 16 : 10);
      if (!ok || value > 0xffff)
        return { error: "\"" + item + "\" is no " + (form === 2 ? "hexadecimal" : "decimal") + " code unit (0 to " +
          (form === 2 ? "ffff" : "65535") + ")." };
      units.push(value);
    }
    return { units: units };
  }
  for (var j = 0; j < text.length; j++) units.push(text.charCodeAt(j));
  return { units: units };
}

function unitsText(units, form) {
  if (form === 2) return units.map(function (u) { return u.toString(16); }).join(";");
  if (form === 3) return units.map(function (u) { return String(u); }).join(";");
  return String.fromCharCode.apply(null, units);
}

// The text as a command field in `form`; {error} when it cannot be one.
function encodedField(text, form, what) {
  text = String(text).replace(/\r\n?/g, "\n");
  if (text === "") return { error: "Give the " + what + "." };
  if (form === 0 || form === 1) {
    var limit = form === 0 ? 0x7f : 0xff;
    for (var i = 0; i < text.length; i++) {
      if (text.charCodeAt(i) > limit)
        return { error: "The " + what + " has characters beyond " + (form === 0 ? "ASCII" : "extended ASCII") +
          ": choose Unicode." };
    }
    if (text.indexOf("^|^") >= 0 || text.indexOf(ITEM) >= 0 || text.indexOf("*^*") >= 0)
      return { error: "The " + what + " may not hold \"^|^\", \"]|[\" or \"*^*\" in " +
        (form === 0 ? "ASCII" : "extended ASCII") + ": choose Unicode to use them." };
    return { value: text };
  }
  var parsed = textUnits(text, form);
  if (parsed.error) return parsed;
  if (!parsed.units.length) return { error: "Give the " + what + "." };
  if (form === 2 || form === 3) return { value: unitsText(parsed.units, form) };
  return { value: codePoints(text).map(function (p) { return "&#" + p + ";"; }).join("") };
}

// Length in characters (ASCII forms) or code units (Unicode), and parts.
function textLength(text, form) {
  if (form === 2 || form === 3) {
    var parsed = textUnits(text, form);
    return parsed.units ? parsed.units.length : String(text).split(";").length;
  }
  return String(text).length;
}
function messageParts(length, form) {
  if (form === 1) return length <= 140 ? 1 : Math.ceil(length / 134);
  if (form >= 2) return length <= 70 ? 1 : Math.ceil(length / 64);
  return length <= 160 ? 1 : Math.ceil(length / 154);
}

// --- Encoding list and its help -------------------------------------------

var textForm = 0;          // the input form of the page's texts
var formKind = 0;          // 0 broadcast trigger, 1 action trigger, 2 pre-configured message
var TEXT_BOXES = ["trigmsg", "sms"];

function field(name) { return document.getElementsByName(name)[0] || document.getElementById(name); }

function convertBoxes(from, to) {
  if (from === to || from < 2 || to < 2) return true;
  var fromUnits = from >= 4 ? 4 : from, toUnits = to >= 4 ? 4 : to;
  if (fromUnits === toUnits) return true;
  for (var i = 0; i < TEXT_BOXES.length; i++) {
    var box = field(TEXT_BOXES[i]);
    if (!box || box.value === "") continue;
    var parsed = textUnits(box.value, fromUnits);
    if (parsed.error) { notice(parsed.error, false); return false; }
    box.value = unitsText(parsed.units, toUnits);
  }
  return true;
}

var FORM_HELP = {
  0: "ASCII: letters, digits and the usual signs; 160 characters a message.",
  1: "Extended ASCII: the Latin-1 characters too; 140 characters a message.",
  2: "Unicode as hexadecimal code units separated by \";\" (48;69 is \"Hi\"); 70 a message.",
  3: "Unicode as decimal code units separated by \";\" (72;105 is \"Hi\"); 70 a message.",
  4: "Unicode: type the characters themselves; 70 code units a message."
};

// Shows the help for `form` in the page's "enc" span; Unicode offers its
// three input forms.
function showTextForm(form) {
  if (!convertBoxes(textForm, form)) return;
  textForm = form;
  var span = document.getElementById("enc");
  if (!span) return;
  span.textContent = "";
  var help = document.createElement("span");
  help.className = "counter";
  help.id = "formhelp";
  help.textContent = " " + FORM_HELP[form >= 4 ? 4 : form];
  span.appendChild(help);
  if (form >= 2) {
    var choices = document.createElement("span");
    choices.className = "unicode-forms";
    [[4, "Characters"], [2, "Hexadecimal"], [3, "Decimal"]].forEach(function (c) {
      var b = document.createElement("button");
      b.type = "button";
      b.className = "secondary";
      b.textContent = c[1];
      if ((form >= 4 ? 4 : form) === c[0]) b.setAttribute("aria-pressed", "true");
      b.onclick = function () { showTextForm(c[0]); };
      choices.appendChild(b);
    });
    span.appendChild(choices);
  }
  updateCounters();
}

// The encoding help calls of the selectors. On the send page (sms.js alone)
// they show a line of help; on the trigger pages, which load this file after
// sms.js, these take their place and switch the text boxes' input form.
function get7bitLink() { formKind = 1; showTextForm(0); }
function getextLink() { formKind = 1; showTextForm(1); }
function getUnicodeLink() { formKind = 1; showTextForm(2); }
function getUnicode_decLink() { formKind = 1; showTextForm(3); }
function getUnicode_scriptLink(digit) { formKind = 1; showTextForm(digit || 4); }
function edit_get7bitLink(kind) { formKind = kind || 0; showTextForm(0); }
function edit_getextLink(kind) { formKind = kind || 0; showTextForm(1); }
function edit_getUnicodeLink(kind) { formKind = kind || 0; showTextForm(2); }
function edit_getUnicode_decLink(kind) { formKind = kind || 0; showTextForm(3); }
function edit_getUnicode_scriptLink(digit, kind) { formKind = kind || 0; showTextForm(digit || 4); }

// The encoding list changed: ASCII forms as chosen, Unicode as characters
// unless a Unicode form is already in use.
function handleOnChange(select) {
  var value = parseInt(select.value, 10);
  showTextForm(value >= 2 ? (textForm >= 2 ? textForm : 4) : value);
}

// The length (and parts) boxes beside a text box: NAMElen, NAMEparts.
function textCounter(box, lengthName, limit) {
  if (typeof box === "string") box = field(box);
  if (!box) return;
  var length = textLength(box.value, textForm);
  if (limit && textForm < 2 && box.value.length > limit) {
    box.value = box.value.substring(0, limit);
    length = limit;
  }
  var len = field(lengthName || box.name + "len");
  if (len) len.value = length;
  var parts = field(box.name + "parts");
  if (parts) parts.value = messageParts(length, textForm);
}
function updateCounters() {
  TEXT_BOXES.forEach(function (name) { if (field(name)) textCounter(name); });
}

// --- Lists of the forms ---------------------------------------------------

function optionValues(name) {
  var select = field(name);
  var values = [];
  if (select) for (var i = 0; i < select.options.length; i++) values.push(select.options[i].value);
  return values;
}

function addOption(name, value, text) {
  var select = field(name);
  if (!select) return;
  for (var i = 0; i < select.options.length; i++) if (select.options[i].value === value) return;
  select.add(new Option(text, value));
}

function deleteOption(name) {
  var select = field(name);
  if (!select) return;
  for (var i = select.options.length - 1; i >= 0; i--) if (select.options[i].selected) select.remove(i);
  if (name === "tonos") senderCountChanged();
}

function senderCountChanged() {
  var count = field("nousrs");
  if (count) count.value = optionValues("tonos").length;
}

// Group pickers put their groups into the form's group list; the send page
// keeps its own behaviour.
window.addRecipients = function (kind, values) {
  if (kind === "groups" && field("togrps")) {
    values.forEach(function (g) { addOption("togrps", g, g); });
    return;
  }
  if (bookAddRecipients) bookAddRecipients(kind, values);
};

function listField(items) {
  return items.length ? items.map(function (i) { return i + ITEM; }).join("") : NULL_LIST;
}

// Sender options carry "name^|^number^|^".
function senderItems() {
  var items = [];
  optionValues("tonos").forEach(function (v) {
    var f = v.split(SEP);
    if (f.length >= 2 && f[0] !== "") items.push(f[0], f[1]);
  });
  return items;
}

function checked(name) { var box = field(name); return !!(box && box.checked); }

// A change command's reply: the trigger edits answer "ERROR: SUCCESS" when
// they succeed.
function changeSucceeded(reply) { return reply === "SUCCESS" || reply === "ERROR: SUCCESS"; }

function changeThen(command, onSuccess) {
  return sendCommand(command).then(function (reply) {
    if (changeSucceeded(reply)) { if (onSuccess) onSuccess(reply); }
    else notice(reply.replace(/^ERROR:?\s*/, "") || "The unit refused the change.", false);
    return reply;
  }, function () { notice("The unit did not answer.", false); });
}

function goBack(page, args) { go(page, args || [1]); }

// --- Broadcast triggers ---------------------------------------------------

// The record text of a broadcast trigger from its form; {error} otherwise.
function broadcastRecord() {
  var trigger = encodedField(field("trigmsg").value.trim(), textForm, "trigger message");
  if (trigger.error) return trigger;
  var text = encodedField(field("sms").value, textForm, "broadcast message");
  if (text.error) return text;
  var groups = optionValues("togrps");
  if (!groups.length) return { error: "Choose the groups the message goes to." };
  var senders = checked("authenticate") ? senderItems() : [];
  if (checked("authenticate") && !senders.length)
    return { error: "Choose the authorised senders ([Authentic List]) or clear Authenticate." };
  var priority = field("priorityopt") ? field("priorityopt").value : "2";
  return {
    value: "enc=" + textForm + SEP + priority + SEP + trigger.value + SEP + text.value + SEP + listField(groups) + SEP +
      (senders.length ? "YES" : "NO") + SEP + listField(senders) + SEP
  };
}

function saveBroadcastTrigger() {
  var record = broadcastRecord();
  if (record.error) { notice(record.error, false); return false; }
  var index = field("indexno");
  var command = index ? "edit-sms trigger sms " + index.value + SEP + record.value
    : "add-sms trigger sms " + record.value;
  changeThen(command, function () { goBack("trigSms.html"); });
  return false;
}

// The list pages' delete boxes: one record by its position.
function deltrig(position) {
  var preconf = window.location.pathname.indexOf("trigPreconf") >= 0;
  if (!window.confirm(preconf ? "Delete this pre-configured message?" : "Delete this broadcast trigger?")) {
    var boxes = document.getElementsByName("list");
    for (var i = 0; i < boxes.length; i++) boxes[i].checked = false;
    return;
  }
  changeThen("del-sms trigger " + (preconf ? "preconf_sms " : "sms ") + position, function () {
    window.location.reload();
  });
}

// List links that carry only the position get the page's user id first.
window.replace_space = function (url, idpart) {
  var target = String(url) + (idpart === undefined ? "" : String(idpart));
  var bare = /^\/?(trigSmsedit\.html)\?(\d+)$/.exec(target);
  if (bare) { go(bare[1], [bare[2]]); return; }
  bookReplaceSpace(url, idpart);
};

// --- Action triggers ------------------------------------------------------

function saveActionTrigger() {
  var text = encodedField(field("sms").value.trim(), textForm, "trigger message");
  if (text.error) { notice(text.error, false); return false; }
  var command = "edit-sms trigger ctrl_data enc=" + textForm + SEP + field("actn").value + SEP + text.value + SEP +
    (checked("authenticate") ? "YES" : "NO") + SEP;
  changeThen(command, function () { goBack("trigTriggers.html"); });
  return false;
}

// --- Pre-configured messages ----------------------------------------------

function savePreconf() {
  var text = encodedField(field("sms").value, textForm, "message");
  if (text.error) { notice(text.error, false); return false; }
  var groups = listField(optionValues("togrps"));
  var index = field("indexno");
  var command = index
    ? "edit-sms trigger preconf_sms " + index.value + SEP + "enc=" + textForm + SEP + text.value + SEP + groups + SEP
    : "add-sms trigger preconf_sms enc=" + textForm + SEP + text.value + SEP + groups + SEP;
  changeThen(command, function () { goBack("trigPreconfsms.html"); });
  return false;
}

// The pre-configured message picker: its text, encoding and groups go into
// the form that opened it.
function post_values(position) {
  var opener = window.opener;
  var text = field("preconf" + position), digit = field("enctype" + position);
  if (!opener || !text || !opener.usePreconf) { window.close(); return; }
  var groups = [];
  var list = field("togroups" + position);
  if (list) for (var i = 0; i < list.options.length; i++) groups.push(list.options[i].value);
  opener.usePreconf(text.value, parseInt(digit ? digit.value : "0", 10), groups);
  window.close();
}

function usePreconf(text, digit, groups) {
  var select = field("enctypes");
  if (select) select.value = String(digit >= 2 ? 2 : digit);
  textForm = -1; // the picked text is already in its own form
  showTextForm(digit);
  field("sms").value = text;
  groups.forEach(function (g) { addOption("togrps", g, g); });
  updateCounters();
}

// --- Authorised senders ---------------------------------------------------

function checkedSenders() {
  var boxes = document.getElementsByName("list");
  var pairs = [];
  for (var i = 0; i < boxes.length; i++) {
    if (!boxes[i].checked) continue;
    var n = boxes[i].value;
    var name = field("authnm" + n), number = field("authno" + n);
    if (name && number) pairs.push([name.value, number.value]);
  }
  return pairs;
}

function delauth() {
  var pairs = checkedSenders();
  if (!pairs.length) { notice("Select the senders to remove.", false); return; }
  if (!window.confirm("Remove the selected senders from every trigger?")) return;
  changeThen("del-sms trigger auth-list " + pairs.map(function (p) { return p[0] + SEP + p[1] + SEP; }).join(""),
    function () { window.location.reload(); });
}

window.post_value = function () {
  var page = window.location.pathname;
  if (page.indexOf("viewPhAuthusrs") >= 0) {
    // Book entries become authorised senders.
    var entries = checkedEntries();
    if (!entries.length) { notice("Select the entries to authorise.", false); return; }
    changeThen("add-sms trigger auth-list " + pairs(entries), function () {
      if (window.opener) window.opener.location.reload();
      window.close();
    });
    return;
  }
  if (page.indexOf("viewAuthlist") >= 0) {
    // Authorised senders become the senders of the trigger being edited.
    var chosen = checkedSenders();
    var opener = window.opener;
    if (!chosen.length) { notice("Select the senders.", false); return; }
    if (opener && opener.useSenders) opener.useSenders(chosen);
    window.close();
    return;
  }
  bookPostValue();
};

function useSenders(chosen) {
  chosen.forEach(function (p) { addOption("tonos", p[0] + SEP + p[1] + SEP, p[0] + " (" + p[1] + ")"); });
  var box = field("authenticate");
  if (box) box.checked = true;
  senderCountChanged();
}

function openSenderPicker() {
  window.open(pageUrl("viewAuthlist.html", [1]), "authlist", "width=640,height=560,scrollbars=yes");
}
function openGroupPicker() {
  window.open(pageUrl("viewGrp.html", [1]), "groups", "width=640,height=560,scrollbars=yes");
}
function openPreconfPicker() {
  window.open(pageUrl("viewPreconfsms.html", [1]), "preconf", "width=640,height=560,scrollbars=yes");
}

// --- Settings files -------------------------------------------------------

function saveSettings(kind, fields) {
  fields.kind = kind;
  return postForm("/settings.gate", fields).then(function (reply) {
    if (reply !== "SUCCESS") notice(reply.replace(/^ERROR:?\s*/, ""), false);
    return reply === "SUCCESS";
  }, function () { notice("The unit did not answer.", false); return false; });
}

// --- SMS users ------------------------------------------------------------

window.delelem = function (name, index) {
  if (window.location.pathname.indexOf("smsUsers") < 0 || index === undefined) {
    bookDelelem(name);
    return;
  }
  if (!window.confirm("Delete the SMS user " + name + "?")) {
    var boxes = document.getElementsByName("list");
    for (var i = 0; i < boxes.length; i++) boxes[i].checked = false;
    return;
  }
  saveSettings("sms-user-delete", { username: name }).then(function (ok) { if (ok) window.location.reload(); });
};

function addSmsUser(form) {
  var name = form.elements.username.value.trim(), password = form.elements.password.value;
  if (!/^[A-Za-z0-9._-]{1,49}$/.test(name) || name === "admin") {
    notice("The user name is a word of letters, digits, \".\", \"_\" and \"-\" (not admin).", false);
    return false;
  }
  if (password.length < 4) { notice("The password has at least 4 characters.", false); return false; }
  if (password !== form.elements.password2.value) { notice("The two passwords differ.", false); return false; }
  saveSettings("sms-user-add", { username: name, password: password }).then(function (ok) {
    if (ok) go("smsUsers.html", [1]);
  });
  return false;
}

// The administrator's own password; the boxes are emptied whatever the answer.
function changeAdminPassword(form) {
  var e = form.elements, current = e.current.value, password = e.password.value, again = e.password2.value;
  var clear = function () { e.current.value = ""; e.password.value = ""; e.password2.value = ""; };
  if (password.length < 4) { notice("The new password has at least 4 characters.", false); return false; }
  if (password !== again) { notice("The two new passwords differ.", false); return false; }
  saveSettings("admin-password", { current: current, password: password, password2: again }).then(function (ok) {
    clear();
    if (ok) notice("The administrator's password is changed.", true);
  });
  return false;
}

// --- International dialing ------------------------------------------------

function saveIntlDialing(form) {
  var restrict = form.elements.intdialing.checked;
  var digits = form.elements.maxdigits.value.trim();
  if (restrict && !/^[0-9]{1,4}$/.test(digits)) { notice("The maximum digits are a number.", false); return false; }
  if (restrict && parseInt(digits, 10) < 1) { notice("Allow at least one digit.", false); return false; }
  var base = "add-sms international-dialing ";
  notice("Telling the modems; this takes a few seconds.", true);
  changeThen(base + "dialing" + SEP + (restrict ? "enable" : "disable") + SEP, function () {
    if (!restrict) { notice("International numbers may be dialled.", true); return; }
    changeThen(base + "max-digits" + SEP + parseInt(digits, 10) + SEP, function () {
      notice("International numbers are limited to " + parseInt(digits, 10) + " digits.", true);
    });
  });
  return false;
}

// --- The modem ------------------------------------------------------------

function resetModem(modem) {
  if (!window.confirm("Reset modem " + modem + "? It stops sending for a while.")) return;
  changeThen("sms-modem-reset " + modem, function () { notice("Modem " + modem + " is being reset.", true); });
}

function cancelJobs(modem, priority) {
  var what = ["all waiting jobs", "the waiting low-priority jobs", "the waiting normal-priority jobs",
    "the waiting high-priority jobs"][priority];
  if (!window.confirm("Cancel " + what + "?")) return;
  changeThen("sms-jobs-cancel " + priority, function () { notice("Cancelled " + what + ".", true); });
}

// An AT command: one word of printable characters.
function setSignalStrengthCmd(modem) {
  var command = field("sigstrcmd").value.trim();
  if (!/^AT[\x21-\x7e]{0,47}$/i.test(command) || command.indexOf("^|^") >= 0 || command.indexOf("*^*") >= 0) {
    notice("The signal-strength command is one AT command without spaces, at most 49 characters.", false);
    return;
  }
  changeThen("add-sms modem signal " + command + " modem " + modem, function () {
    notice("The signal-strength command is saved.", true);
  });
}

function saveModemSettings(form) {
  var e = form.elements;
  saveSettings("modem", {
    modem: e.modemno.value,
    initstring1: e.initstring1.value, initstring2: e.initstring2.value, initstring3: e.initstring3.value,
    sim_number: e.simnumber.value.trim(),
    dialoutauth: e.dialoutauth && e.dialoutauth.checked ? "enable" : "disable",
    tcpconn: e.tcpconn ? e.tcpconn.value : "disable",
    tcpport: e.tcpport ? e.tcpport.value.trim() : ""
  }).then(function (ok) { if (ok) notice("The modem settings are saved; they apply from the next reset.", true); });
  return false;
}

// --- Load balancing -------------------------------------------------------

var existing_ips = [];

function saveMaster(form) {
  saveSettings("lb-master", { status: form.elements.master.checked ? "enable" : "disable" }).then(function (ok) {
    if (ok) notice("The master setting is saved.", true);
  });
  return false;
}

function saveSlave(form) {
  var e = form.elements, slave = parseInt(e.slaveno.value, 10), address = e.ipaddr.value.trim();
  for (var i = 0; i < existing_ips.length; i++) {
    if (i !== slave && existing_ips[i] && existing_ips[i] === address) {
      notice(i === 0 ? "That is this unit's own address." : "Slave " + i + " has that address already.", false);
      return false;
    }
  }
  saveSettings("lb-slave", {
    slave: String(slave), status: e.status.checked ? "enable" : "disable", username: e.username.value.trim(),
    password: e.password.value, ipaddr: address, port: e.port.value.trim()
  }).then(function (ok) {
    if (ok) { e.password.value = ""; notice("Slave " + slave + " is saved.", true); }
  });
  return false;
}

// --- Receive interface ----------------------------------------------------

function flagOf(e, name) { return e[name] && e[name].checked ? "1" : "0"; }

function saveReceiveApi(form) {
  var e = form.elements;
  var enable = e.status.checked;
  var http = "set-sms-http ";
  var wasEnabled = form.getAttribute("data-enabled") === "1";
  if (!enable || !e.hostname) {
    // Switching on first shows the server's settings; off stops the client.
    changeThen(http + "set-sms-status " + (enable ? "enable" : "disable") + " ", function () { window.location.reload(); });
    return false;
  }
  var timeout = e.timeout.value.trim();
  if (!/^[0-9]{1,6}$/.test(timeout) || parseInt(timeout, 10) < 30) {
    notice("The time-out is a number of seconds, at least 30.", false);
    return false;
  }
  var port = e.port.value.trim();
  if (!/^[0-9]{1,5}$/.test(port) || parseInt(port, 10) < 1 || parseInt(port, 10) > 65535) {
    notice("The port is a number from 1 to 65535.", false);
    return false;
  }
  saveSettings("receive-api", {
    protocol: e.protocol.value, hostname: e.hostname.value.trim(), port: port,
    "default-page": e["default-page"].value.trim(), "send-enc": flagOf(e, "send-enc"),
    authentication: flagOf(e, "authentication"), username: e.username.value.trim(), password: e.password.value,
    max_msgs: e.max_msgs.value.trim(), send_msgindex: flagOf(e, "send_msgindex")
  }).then(function (ok) {
    if (!ok) return;
    e.password.value = "";
    // The delivery client reads its settings when it starts: restart it.
    changeThen(http + "set-sms-timer " + parseInt(timeout, 10) + " ", function () {
      var restart = wasEnabled ? sendCommand(http + "set-sms-status disable ") : Promise.resolve("SUCCESS");
      restart.then(function () {
        changeThen(http + "set-sms-status enable ", function () { notice("The receive interface is saved.", true); });
      });
    });
  });
  return false;
}

// --- Every administrator page -------------------------------------------

// The section links are made as soon as the page is parsed, before sms.js
// gives every data-page link its address.
document.addEventListener("readystatechange", function () {
  if (document.readyState === "interactive") buildSections();
});

// The administrator's pages in the menu of sms.js.
// The sub-pages of each section: page, its arguments, label.
var SECTIONS = {
  triggers: ["Triggers", [["trigSms.html", "1", "Broadcast triggers"], ["trigTriggers.html", "1", "Action triggers"],
    ["trigPreconfsms.html", "1", "Pre-configured SMS"], ["trigAuthlist.html", "1", "Authorised senders"]]],
  settings: ["Settings", [["netCellmodem.html", "1", "Cellular modem"], ["smsIntlmsg.html", "1", "International dialing"],
    ["netRecvapi.html", "", "Receive interface"], ["lbdetails.html", "1", "Load balancing"],
    ["lbJobstats.html", "", "Distributed jobs"], ["smsUsers.html", "1", "SMS users"]]],
  status: ["Status", [["statsQuillon.html", "1", "Statistics"], ["sysInfo.html", "", "System information"],
    ["sysProdinfo.html", "", "Product information"], ["statsLivelog.html", "1", "Logs"]]],
  logs: ["Logs", [["statsLivelog.html", "1", "Live log"], ["statsSendlog.html", "1", "Sent"],
    ["statsRecvlog.html", "1", "Received"], ["statsSmsfaillog.html", "1", "Failed"],
    ["statsHttplog.html", "", "Send and receive interfaces"], ["statsSyslog.html", "", "System"]]]
};

// Fills each "subnav" with its section's links, before the links get their
// addresses.
function buildSections() {
  var navs = document.querySelectorAll("nav.subnav[data-section]");
  for (var i = 0; i < navs.length; i++) {
    var section = SECTIONS[navs[i].getAttribute("data-section")];
    if (!section) continue;
    navs[i].setAttribute("aria-label", section[0]);
    section[1].forEach(function (item) {
      var link = document.createElement("a");
      link.setAttribute("data-page", item[0]);
      if (item[1]) link.setAttribute("data-args", item[1]);
      link.textContent = item[2];
      navs[i].appendChild(link);
    });
  }
}

// Pages whose first argument is not the user id (a modem or slave number).
var PLAIN_PAGES = ["netCellmodem.html", "statsQuillon.html", "adminTools.html", "lbdetails.html", "netRecvapi.html",
  "lbJobstats.html", "sysInfo.html", "sysProdinfo.html", "statsLivelog.html", "statsSendlog.html", "statsRecvlog.html",
  "statsSmsfaillog.html", "statsHttplog.html", "statsSyslog.html"];

// Links to the same page for each modem of a unit with several; the page's
// own modem is the first argument.
function modemLinks(count) {
  if (!(count > 1)) return;
  var nav = document.createElement("nav");
  nav.className = "subnav";
  nav.setAttribute("aria-label", "Modems");
  var current = window.location.search.replace(/^\?/, "").split("&")[0] || "1";
  for (var m = 1; m <= count; m++) {
    var link = document.createElement("a");
    link.href = window.location.pathname + "?" + m;
    link.textContent = "Modem " + m;
    if (String(m) === current) link.setAttribute("aria-current", "page");
    nav.appendChild(link);
  }
  var script = document.currentScript;
  script.parentNode.insertBefore(nav, script);
}

function saveBookNow() {
  changeThen("save-address-book " + SEP, function () { notice("The address book is saved.", true); });
}

// The totals of the statistics page, from the sms_stat entries.
function showTotals(values) {
  var table = document.getElementById("totals");
  if (!table) return;
  var labels = ["Address-book entries", "Broadcast triggers", "Action triggers", "Messages received", "Messages sent"];
  var head = table.insertRow();
  ["Total", "Count"].forEach(function (t) { var th = document.createElement("th"); th.textContent = t; head.appendChild(th); });
  labels.forEach(function (label, i) {
    var row = table.insertRow();
    row.insertCell().textContent = label;
    row.insertCell().textContent = values[i] === undefined ? "0" : values[i];
  });
}

document.addEventListener("DOMContentLoaded", function () {
  var links = document.querySelectorAll("a[data-page]");
  for (var i = 0; i < links.length; i++) {
    var page = links[i].getAttribute("data-page"), args = links[i].getAttribute("data-args");
    if (PLAIN_PAGES.indexOf(page) >= 0) links[i].href = "/" + page + (args ? "?" + args : "");
  }
  // The section's own links; the modem links mark their modem themselves.
  var sub = document.querySelectorAll("nav.subnav[data-section] a");
  for (var j = 0; j < sub.length; j++)
    if (sub[j].pathname === window.location.pathname) sub[j].setAttribute("aria-current", "page");
  TEXT_BOXES.forEach(function (name) {
    var box = field(name);
    if (box && box.tagName !== "SELECT") box.addEventListener("input", function () { textCounter(box); });
  });
  updateCounters();
});

// The node tests load this file outside a browser.
if (typeof module !== "undefined") {
  module.exports = { encodedField: encodedField, textUnits: textUnits, unitsText: unitsText, textLength: textLength,
    messageParts: messageParts, listField: listField, changeSucceeded: changeSucceeded };
}
