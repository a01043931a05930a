// The scripts of the SMS pages. They change the unit only through the web
// front's command address (POST /command.gate with the session's request
// token) and the send form (POST /send.gate); every command they assemble is
// an administration command of the unit, its fields ended by "^|^".
"use strict";

var SEP = "^|^";

function cookieValue(name) {
  var parts = document.cookie.split(";");
  for (var i = 0; i < parts.length; i++) {
    var pair = parts[i].replace(/^\s+/, "");
    if (pair.indexOf(name + "=") === 0) return decodeURIComponent(pair.substring(name.length + 1));
  }
  return "";
}

// "ID.LEVEL" of this browser's session (level 1: administrator).
function sessionUser() {
  var value = cookieValue("quillon_user").split(".");
  return { id: value[0] || "", admin: value[1] === "1", name: cookieValue("quillon_name") };
}
function userId() { return sessionUser().id; }
function requestToken() { return cookieValue("quillon_token"); }

// Page arguments travel with spaces as "*^*"; "&" and "%" would break the
// argument list, so they are percent-encoded.
function pageArgument(text) {
  return encodeURIComponent(String(text)).replace(/%20/g, "*^*")
    .replace(/%5B/g, "[").replace(/%5D/g, "]").replace(/%2B/g, "+");
}
function pageUrl(page, args) {
  var parts = [userId()];
  for (var i = 0; i < args.length; i++) parts.push(pageArgument(args[i]));
  return "/" + page.replace(/^\//, "") + "?" + parts.join("&");
}
function go(page, args) { window.location.href = pageUrl(page, args); }

function formBody(fields) {
  var parts = [];
  for (var key in fields) {
    if (Object.prototype.hasOwnProperty.call(fields, key))
      parts.push(encodeURIComponent(key) + "=" + encodeURIComponent(fields[key]));
  }
  return parts.join("&");
}

// One form for one of the web front's addresses, with this session's
// token; resolves with the reply text, trailing white space taken off.
function postForm(address, fields) {
  fields.token = requestToken();
  return fetch(address, {
    method: "POST",
    credentials: "same-origin",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: formBody(fields)
  }).then(function (response) {
    return response.text().then(function (text) { return text.replace(/\s+$/, ""); });
  });
}

// One command for the unit; resolves with the reply text.
function sendCommand(command) { return postForm("/command.gate", { command: command }); }

function succeeded(reply) { return reply.indexOf("ERROR") === -1 && reply.indexOf("Invalid") === -1 && reply !== "TIMEOUT"; }

// A message in the page's notice area (made when the page has none).
function notice(text, ok) {
  var box = document.getElementById("notice");
  if (!box) {
    box = document.createElement("div");
    box.id = "notice";
    var main = document.querySelector("main") || document.body;
    main.insertBefore(box, main.firstChild);
  }
  box.className = "notice " + (ok ? "ok" : "error");
  box.setAttribute("role", ok ? "status" : "alert");
  box.textContent = text;
}

function commandThen(command, onSuccess) {
  return sendCommand(command).then(function (reply) {
    if (succeeded(reply)) {
      if (onSuccess) onSuccess(reply);
    } else {
      notice(reply.replace(/^ERROR:?\s*/, "") || "The unit refused the change.", false);
    }
    return reply;
  }, function () { notice("The unit did not answer.", false); });
}

function inputValue(name) {
  var element = document.getElementsByName(name)[0] || document.getElementById(name);
  return element ? element.value : "";
}

// The entries (name and number) of the checked "list" boxes of a list
// page: each box's row carries the hidden inputs usrnm<index>, phno<index>.
function checkedEntries() {
  var boxes = document.getElementsByName("list");
  var start = parseInt(inputValue("start_cnt") || inputValue("strtcount") || "1", 10) || 1;
  var entries = [];
  for (var i = 0; i < boxes.length; i++) {
    if (!boxes[i].checked) continue;
    var row = boxes[i].closest("tr");
    var name = row && row.querySelector("input[name^='usrnm']");
    var number = row && row.querySelector("input[name^='phno']");
    if (!name) name = document.getElementsByName("usrnm" + (start + i))[0];
    if (!number) number = document.getElementsByName("phno" + (start + i))[0];
    entries.push({ name: name ? name.value : boxes[i].value, number: number ? number.value : "" });
  }
  return entries;
}
function checkedValues() {
  var boxes = document.getElementsByName("list");
  var values = [];
  for (var i = 0; i < boxes.length; i++) if (boxes[i].checked) values.push(boxes[i].value);
  return values;
}
function pairs(entries) {
  var text = "";
  for (var i = 0; i < entries.length; i++) text += entries[i].name + SEP + entries[i].number + SEP;
  return text;
}
function selectAll(box) {
  var boxes = document.getElementsByName("list");
  for (var i = 0; i < boxes.length; i++) boxes[i].checked = box.checked;
}

// --- Address book ---------------------------------------------------------

function viewdesc(index) { go("viewDescription.html", [index]); }

// Opens a page whose arguments the tag wrote, with spaces made safe.
function replace_space(url, idpart) {
  var target = String(url) + (idpart === undefined ? "" : String(idpart));
  window.location.href = "/" + target.replace(/^\//, "").replace(/ /g, "*^*");
}

// The search box of the book and its pickers: the first page of the entries
// whose key starts with the text.
function searchval() {
  var text = inputValue("searchtxt").trim() || "[null]";
  var page = window.location.pathname.replace(/^\//, "");
  go(page, page === "smsPhone.html" ? [text, 1, 5] : [text, 1]);
}

function sortBook(option) { go("smsPhone.html", ["[null]", 1, option]); }

function addEntry(form) {
  var name = form.elements.name.value.trim(), number = form.elements.number.value.trim();
  if (!name || !number) { notice("Give a name and a number.", false); return false; }
  var command = "add-sms phone_book " + name + SEP + number + SEP + form.elements.description.value + SEP;
  commandThen(command, function () { saveBook(); go("smsPhone.html", ["[null]", 1, 5]); });
  return false;
}

function editEntry(form) {
  var name = form.elements.newname, number = form.elements.newphno, description = form.elements.newdescrp;
  if (!name.value.trim() || !number.value.trim()) { notice("Give a name and a number.", false); return false; }
  var oldName = form.elements.oldname ? form.elements.oldname.value : name.defaultValue;
  var oldNumber = form.elements.oldphno ? form.elements.oldphno.value : number.defaultValue;
  var command = "edit-sms phone_book " + oldName + SEP + oldNumber + SEP +
    name.value.trim() + SEP + number.value.trim() + SEP + (description ? description.value : "") + SEP;
  commandThen(command, function () { saveBook(); go("smsPhone.html", ["[null]", 1, 5]); });
  return false;
}

// Deletes what is checked on a list page: "book" entries, "groups", or the
// "members" of the group being edited (by default what the page lists).
function delelem(kind) {
  var command, page = window.location.pathname;
  if (!kind) kind = page.indexOf("smsGroups") >= 0 ? "groups" : page.indexOf("smsEditgrp") >= 0 ? "members" : "book";
  if (kind === "groups") {
    var names = checkedValues();
    if (!names.length) { notice("Select the groups to delete.", false); return; }
    command = "del-sms groups " + names.join(SEP) + SEP;
  } else {
    var entries = checkedEntries();
    if (!entries.length) { notice("Select what to delete.", false); return; }
    command = kind === "members"
      ? "del-sms group " + inputValue("groupname") + SEP + pairs(entries)
      : "del-sms phone_book " + pairs(entries);
  }
  if (!window.confirm("Delete the selected items?")) return;
  commandThen(command, function () { saveBook(); window.location.reload(); });
}

function saveBook() { return sendCommand("save-address-book " + SEP); }

function submitpg(url, id, search) {
  var pages = parseInt(inputValue("max_pg_no"), 10) || 1;
  var page = parseInt(inputValue("pg_no"), 10);
  if (!(page >= 1 && page <= pages)) { notice("Give a page number from 1 to " + pages + ".", false); return; }
  var start = (page - 1) * 10 + 1, path = String(url).replace(/^\//, "");
  if (path.indexOf("smsPhone") === 0) go(path, [search || "[null]", start, 5]);
  else if (path.indexOf("smsSent") === 0 || path.indexOf("smsGroups") === 0) go(path, [start]);
  else if (path.indexOf("smsEditgrp") === 0) go(path, [search, start]);
  else if (path.indexOf("smsInbox") === 0) go(path, [search, start]);   // as the inbox's page links: modem, start
  else go(path, [search || "[null]", start]);
}

// --- Groups ---------------------------------------------------------------

function editgrp(nameOrUrl, name, start) {
  if (name === undefined) go("smsEditgrp.html", [nameOrUrl, 1]);
  else go("smsEditgrp.html", [name, start || 1]);
}

function addGroup(form) {
  var name = form.elements.grpnm.value.trim();
  if (!name) { notice("Give the group a name.", false); return false; }
  commandThen("add-sms groups " + name + SEP + pairs(checkedEntries()), function () {
    saveBook();
    go("smsEditgrp.html", [name, 1]);
  });
  return false;
}

function renameGroup(form) {
  var old = inputValue("groupname"), name = form.elements.grpnm.value.trim();
  if (!name) { notice("Give the group a name.", false); return false; }
  commandThen("edit-sms groups " + old + SEP + name + SEP, function () { saveBook(); go("smsGroups.html", [1]); });
  return false;
}

function add_members() {
  var group = inputValue("groupname");
  if (!group) return;
  window.open(pageUrl("viewPhone.html", ["[null]", 1]), "picker",
              "width=640,height=720,scrollbars=yes");
}

// The pickers' Add: book entries or groups go back into the page that opened
// the picker (the send form, or the group being edited).
function post_value() {
  var opener = window.opener;
  var page = window.location.pathname;
  if (page.indexOf("viewPhone.html") >= 0) {
    var group = opener ? opener.document.getElementsByName("groupname")[0] : null;
    var entries = checkedEntries();
    if (!group || !entries.length) { notice("Select the entries to add.", false); return; }
    commandThen("add-sms group " + group.value + SEP + pairs(entries), function () {
      saveBook();
      opener.location.reload();
      window.close();
    });
    return;
  }
  var isGroups = page.indexOf("viewGrp") >= 0;
  var values = isGroups ? checkedValues() : checkedEntries().map(function (e) { return e.name; });
  if (!values.length) { notice("Select what to add.", false); return; }
  if (opener && opener.addRecipients) opener.addRecipients(isGroups ? "groups" : "names", values);
  window.close();
}

// --- Sending --------------------------------------------------------------

function addRecipients(field, values) {
  var box = document.getElementById(field);
  if (!box) return;
  var have = box.value.split("\n").filter(function (v) { return v.trim() !== ""; });
  values.forEach(function (v) { if (have.indexOf(v) < 0) have.push(v); });
  box.value = have.join("\n");
}

function openPicker(page) {
  window.open(pageUrl(page, page === "viewGrp.html" ? [1] : ["[null]", 1]), "picker",
              "width=640,height=720,scrollbars=yes");
}

// Characters and parts: 160 (153 a part) in ASCII, 70 (67) in Unicode.
function countText() {
  var text = document.getElementById("text"), out = document.getElementById("counter");
  if (!text || !out) return;
  var unicode = document.getElementById("encoding").value === "2";
  // Unicode counts UTF-16 units, as the modem sends them.
  var length = text.value.length;
  var single = unicode ? 70 : 160, part = unicode ? 67 : 153;
  var parts = length === 0 ? 0 : length <= single ? 1 : Math.ceil(length / part);
  out.textContent = length + (length === 1 ? " character, " : " characters, ") + parts + (parts === 1 ? " part" : " parts");
}

// The help beside the encoding choice ("enc"), as the page's tag calls it
// for the unit's encoding setting.
function encodingHelp(text) {
  var help = document.getElementById("enc");
  if (help) help.textContent = text;
}
function get7bitLink() { encodingHelp("ASCII: letters, digits and common signs; up to 160 characters in one part."); }
function getextLink() { encodingHelp("Extended ASCII: accented letters too; up to 140 characters in one part."); }
function getUnicodeLink() { encodingHelp("Unicode: any script; up to 70 characters in one part."); }

function sendSms(form) {
  var fields = {};
  ["numbers", "names", "groups", "text", "encoding", "priority", "modem"].forEach(function (name) {
    var element = form.elements[name];
    if (element) fields[name] = element.value;
  });
  postForm("/send.gate", fields).then(function (reply) {
    if (reply === "SUCCESS") {
      notice("The message is on its way.", true);
      form.elements.text.value = "";
      countText();
    } else {
      notice(reply.replace(/^ERROR:?\s*/, ""), false);
    }
  }, function () { notice("The unit did not answer.", false); });
  return false;
}

// --- Inbox and sent messages ---------------------------------------------

function cleanInbox(modem) {
  if (!window.confirm("Delete every message of this inbox?")) return;
  commandThen("clear-inbox " + (modem || 1), function () { window.location.reload(); });
}

function cleanOutbox(user) {
  if (!window.confirm("Delete the sent messages shown here?")) return;
  commandThen("clear-outbox", function () { window.location.reload(); });
}

// --- CSV import and export ------------------------------------------------

function importCsv(form) {
  var data = new FormData(form);
  data.append("token", requestToken());
  fetch("/csvimport.gate", { method: "POST", credentials: "same-origin", body: data })
    .then(function (response) { return response.text(); })
    .then(function (reply) {
      reply = reply.replace(/\s+$/, "");
      if (reply === "SUCCESS") { saveBook(); notice("The entries are imported.", true); }
      else notice(reply.replace(/^ERROR:?\s*/, ""), false);
    }, function () { notice("The unit did not answer.", false); });
  return false;
}

// --- Every page -----------------------------------------------------------

// Fills a list the page's tag left empty (a one-modem unit has no modem list).
function fillSelect(id, options) {
  var select = document.getElementById(id);
  if (!select || select.options.length) return;
  options.forEach(function (o) {
    var option = new Option(o[1], o[0], !!o[2], !!o[2]);
    select.add(option);
  });
}

// Gives the generated fields named in `labels` a visible label when they
// came without one.
function labelFields(labels) {
  Object.keys(labels).forEach(function (name) {
    var field = document.getElementsByName(name)[0];
    if (!field) return;
    if (!field.id) field.id = "field-" + name;
    if (document.querySelector("label[for='" + field.id + "']")) return;
    var label = document.createElement("label");
    label.htmlFor = field.id;
    label.textContent = labels[name];
    field.parentNode.insertBefore(label, field);
  });
}


function logOut() {
  var form = document.getElementById("logout");
  if (form) { form.elements.token.value = requestToken(); form.submit(); }
}

// The top bar of every page: who is logged in, the menu, log-out.
var MENU = [
  ["home.html", "", "Home"],
  ["smsSend.html", "", "Send SMS"],
  ["smsInbox.html", "1&1", "Inbox"],
  ["smsSent.html", "1", "Sent"],
  ["smsPhone.html", "[null]&1&5", "Address Book", true],
  ["smsGroups.html", "1", "Groups", true],
  ["smsCsv.html", "", "Import / Export", true],
  ["trigSms.html", "1", "Triggers", true],
  ["netCellmodem.html", "1", "Modem", true],
  ["statsQuillon.html", "1", "Statistics", true],
  ["smsUsers.html", "1", "Users", true],
  ["adminTools.html", "1", "Tools", true]
];

function buildTopBar() {
  var top = document.getElementById("top");
  if (!top || !userId()) return;
  var who = document.createElement("span");
  who.className = "who";
  who.id = "who";
  var form = document.createElement("form");
  form.id = "logout";
  form.className = "logout";
  form.method = "post";
  form.action = "/logout.gate";
  form.innerHTML = '<input type="hidden" name="token" value=""><button type="submit">Log out</button>';
  var nav = document.createElement("nav");
  nav.className = "menu";
  nav.setAttribute("aria-label", "Menu");
  MENU.forEach(function (item) {
    var link = document.createElement("a");
    link.setAttribute("data-page", item[0]);
    if (item[1]) link.setAttribute("data-args", item[1]);
    if (item[3]) link.setAttribute("data-admin", "");
    link.textContent = item[2];
    nav.appendChild(link);
  });
  top.appendChild(who);
  top.appendChild(form);
  top.appendChild(nav);
}

document.addEventListener("DOMContentLoaded", function () {
  buildTopBar();
  var user = sessionUser();
  var links = document.querySelectorAll("a[data-page]");
  for (var i = 0; i < links.length; i++) {
    var link = links[i];
    var args = link.getAttribute("data-args");
    link.href = pageUrl(link.getAttribute("data-page"), args ? args.split("&") : []);
    if (link.hasAttribute("data-admin") && !user.admin) link.hidden = true;
    if (window.location.pathname === "/" + link.getAttribute("data-page")) link.setAttribute("aria-current", "page");
  }
  var who = document.getElementById("who");
  if (who && user.name) who.textContent = user.name + (user.admin ? " (administrator)" : " (SMS user)");
  var token = document.querySelector("#logout input[name=token]");
  if (token) token.value = requestToken();
  if (document.getElementById("text")) countText();
});
