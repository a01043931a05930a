// The unit's web pages as a person uses them, in Chromium: logging in, the
// address book and its pages, groups with members, sending to a number, an
// entry and a group (and the simulated network receiving it), an incoming
// SMS in the inbox, the sent page, an SMS user kept out of administrator
// pages, and a cross-site POST refused. Every page visited is saved as a
// screenshot in $SHOTS.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const { chromium } = require("playwright-core");
const { BASE, shooter, networkReceived, eventually, logIn, sessionId } = require("./page_helpers.js");

const SHOTS = process.env.SHOTS;
const shot = shooter(SHOTS);
const ADMIN_PASSWORD = fs.readFileSync(process.env.WEB_PASSWORD_FILE, "utf8").trim();

let browser;
let page;






async function openBook(p, search = "[null]", start = 1) {
  await p.goto(`${BASE}/smsPhone.html?${await sessionId(p)}&${search}&${start}&5`);
}

// An administration command through the page's own command path.
async function command(p, text) {
  return p.evaluate((c) => sendCommand(c), text);
}

// The picker's Add closes it at once, sometimes before the click has seen
// its own end.
async function addFromPicker(picker) {
  const closed = picker.waitForEvent("close");
  await picker.getByRole("button", { name: "Add" }).click({ noWaitAfter: true }).catch((error) => {
    if (!picker.isClosed()) throw error;
  });
  await closed;
}

function bookTable(p) {
  return p.locator("table").filter({ hasText: "Phone Number" }).first();
}

before(async () => {
  // Playwright gives every launch a fresh profile directory of its own
  // (and adds --no-sandbox); the rest keeps Chromium from reaching out.
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  page = await context.newPage();
  page.on("dialog", (dialog) => dialog.accept());
});

after(async () => {
  if (browser) await browser.close();
});

test("a wrong password is refused without saying which part was wrong", async () => {
  await logIn(page, "admin", "not the password");
  assert.match(page.url(), /login\.html\?failed$/);
  await assert.doesNotReject(page.getByRole("alert").waitFor());
  assert.equal(await page.getByRole("alert").innerText(), "The user name or the password is wrong.");
  await shot(page, "login-refused");
  await logIn(page, "nobody", "not the password");
  assert.equal(await page.getByRole("alert").innerText(), "The user name or the password is wrong.");
});

test("the administrator logs in and sees the home page with the menu", async () => {
  await logIn(page, "admin", ADMIN_PASSWORD);
  assert.match(page.url(), /\/home\.html$/);
  await page.getByRole("navigation", { name: "Menu" }).getByRole("link", { name: "Address Book" }).waitFor();
  assert.match(await page.locator("#who").innerText(), /admin \(administrator\)/);
  await shot(page, "home");
});

test("an entry is added, edited, found and deleted from the address book", async () => {
  await page.getByRole("navigation", { name: "Menu" }).getByRole("link", { name: "Address Book" }).click();
  await page.waitForLoadState("load");
  await shot(page, "book-empty");
  await page.getByRole("button", { name: "Add" }).first().click();
  await page.waitForURL(/smsAddno\.html/);
  await page.getByLabel("Name").fill("Ann Lee");
  await page.getByLabel("Phone number").fill("+15550001111");
  await page.getByLabel("Description").fill("Neighbour, \"quoted\" & more");
  await shot(page, "book-add");
  await page.getByRole("button", { name: "Add" }).click();
  await page.waitForURL(/smsPhone\.html/);
  await bookTable(page).getByText("Ann Lee").waitFor();
  assert.match(await bookTable(page).innerText(), /\+15550001111/);
  await shot(page, "book-one-entry");

  // Edit: the entry's radio button opens the edit form.
  await bookTable(page).locator("input[type=radio]").first().click();
  await page.waitForURL(/smsEditno\.html/);
  await page.getByLabel("Phone number").fill("+15550002222");
  await shot(page, "book-edit");
  await page.getByRole("button", { name: "Save" }).click();
  await page.waitForURL(/smsPhone\.html/);
  await bookTable(page).getByText("+15550002222").waitFor();

  await command(page, "add-sms phone_book Bob Stone^|^+15550003333^|^^|^");
  await openBook(page);
  await page.getByLabel("Starting with Name:").fill("Bob");
  await page.getByRole("button", { name: "Search" }).click();
  await page.waitForLoadState("load");
  const found = await bookTable(page).innerText();
  assert.match(found, /Bob Stone/);
  assert.doesNotMatch(found, /Ann Lee/);
  await shot(page, "book-search");

  await openBook(page);
  await bookTable(page).locator("tr", { hasText: "Bob Stone" }).locator("input[type=checkbox]").check();
  await page.getByRole("button", { name: "Delete" }).click();
  await page.waitForLoadState("load");
  await eventually("Bob Stone to go", async () => !(await bookTable(page).innerText()).includes("Bob Stone"));
  assert.match(await bookTable(page).innerText(), /Ann Lee/);
});

test("a book of 25 entries is shown ten at a time", async () => {
  for (let i = 1; i <= 24; i++) {
    const n = String(i).padStart(2, "0");
    assert.equal(await command(page, `add-sms phone_book Person ${n}^|^+1555100${n}^|^^|^`), "SUCCESS");
  }
  await openBook(page);
  assert.match(await page.locator("main").innerText(), /Page 1 of 3/);
  assert.equal(await bookTable(page).locator("input[type=checkbox][name=list]").count(), 10);
  await shot(page, "book-page-1");
  await page.getByRole("link", { name: "2", exact: true }).click();
  await page.waitForLoadState("load");
  assert.match(await page.locator("main").innerText(), /Page 2 of 3/);
  await page.getByRole("link", { name: "3", exact: true }).click();
  await page.waitForLoadState("load");
  assert.match(await page.locator("main").innerText(), /Page 3 of 3/);
  assert.equal(await bookTable(page).locator("input[type=checkbox][name=list]").count(), 5);
  await shot(page, "book-page-3");
});

test("a group is made and given members through the picker", async () => {
  await page.getByRole("navigation", { name: "Menu" }).getByRole("link", { name: "Groups" }).click();
  await page.waitForLoadState("load");
  await shot(page, "groups-empty");
  await page.getByRole("button", { name: "Create" }).first().click();
  await page.waitForURL(/smsAddgrp\.html/);
  await page.getByLabel("Group name").fill("team");
  await page.getByRole("button", { name: "Create" }).click();
  await page.waitForURL(/smsEditgrp\.html/);
  await shot(page, "group-new");

  const popupPromise = page.waitForEvent("popup");
  await page.getByRole("button", { name: "Add Members" }).click();
  const picker = await popupPromise;
  await picker.waitForLoadState("load");
  await picker.locator("tr", { hasText: "Person 01" }).locator("input[type=checkbox]").check();
  await picker.locator("tr", { hasText: "Person 02" }).locator("input[type=checkbox]").check();
  await shot(picker, "group-picker");
  await addFromPicker(picker);
  await page.waitForLoadState("load");
  await eventually("the members", async () => (await page.locator("main").innerText()).includes("Person 02"));
  assert.match(await page.locator("main").innerText(), /The Members of the Group are:/);
  await shot(page, "group-members");

  await page.getByRole("navigation", { name: "Menu" }).getByRole("link", { name: "Groups" }).click();
  await page.waitForLoadState("load");
  assert.match(await page.locator("main").innerText(), /team/);
  await shot(page, "groups");
});

test("an SMS to a number, an entry and a group reaches the network", async () => {
  await page.getByRole("navigation", { name: "Menu" }).getByRole("link", { name: "Send SMS" }).click();
  await page.waitForLoadState("load");
  await page.getByLabel(/Telephone numbers/).fill("+15557770001");

  let popupPromise = page.waitForEvent("popup");
  await page.getByRole("button", { name: /Choose entries/ }).click();
  let picker = await popupPromise;
  await picker.waitForLoadState("load");
  await shot(picker, "send-entry-picker");
  await picker.locator("tr", { hasText: "Ann Lee" }).locator("input[type=checkbox]").check();
  await addFromPicker(picker);

  popupPromise = page.waitForEvent("popup");
  await page.getByRole("button", { name: /Choose groups/ }).click();
  picker = await popupPromise;
  await picker.waitForLoadState("load");
  await shot(picker, "send-group-picker");
  await picker.locator("tr", { hasText: "team" }).locator("input[type=checkbox]").check();
  await addFromPicker(picker);

  assert.equal(await page.getByLabel(/Address-book entries/).inputValue(), "Ann Lee");
  assert.equal(await page.getByLabel(/^Groups/).inputValue(), "team");
  await page.getByLabel("Message").fill("Hello from the browser test");
  assert.match(await page.locator("#counter").innerText(), /27 characters, 1 part/);
  await shot(page, "send-form");
  await page.getByRole("button", { name: "Send" }).click();
  await page.getByText("The message is on its way.").waitFor();
  await shot(page, "send-done");

  const received = await eventually("the network to receive every recipient's copy", () => {
    const sent = networkReceived();
    return ["+15557770001", "+15550002222", "+155510001", "+155510002"].every((n) => sent.includes(n)) && sent;
  }, 60);
  assert.match(received, /Hello from the browser test/);
});

test("the sent page lists the message", async () => {
  await page.getByRole("navigation", { name: "Menu" }).getByRole("link", { name: "Sent" }).click();
  await page.waitForLoadState("load");
  await eventually("the sent message", async () => {
    await page.reload();
    return (await page.locator("main").innerText()).includes("Hello from the browser test");
  });
  await shot(page, "sent");
});

test("an SMS the network delivers appears in the inbox", async () => {
  execFileSync("modemsim-ctl", ["deliver", "from=+15559990000", "text=Hi from the network"]);
  await page.getByRole("navigation", { name: "Menu" }).getByRole("link", { name: "Inbox" }).click();
  await page.waitForLoadState("load");
  await eventually("the inbox message", async () => {
    await page.reload();
    const inbox = page.locator("main");
    const values = await inbox.locator("input, textarea").evaluateAll((fields) => fields.map((f) => f.value));
    return values.join(" ").includes("Hi from the network") || (await inbox.innerText()).includes("Hi from the network");
  });
  await shot(page, "inbox");
});

test("a CSV file is imported with its column map and the book downloaded as CSV", async () => {
  await page.getByRole("navigation", { name: "Menu" }).getByRole("link", { name: "Import / Export" }).click();
  await page.waitForLoadState("load");
  // Number first, then last and first name, no description.
  await page.getByLabel("CSV file").setInputFiles({
    name: "contacts.csv", mimeType: "text/csv",
    buffer: Buffer.from("Number,Last,First\n+15556660001,Doe,Jane\n+15556660002,\"Roe, Jr\",Rick\n"),
  });
  await page.getByLabel("First name column").fill("3");
  await page.getByLabel("Last name column").fill("2");
  await page.getByLabel("Number column").fill("1");
  await page.getByLabel("Description column").fill("");
  await shot(page, "csv-import");
  await page.getByRole("button", { name: "Import" }).click();
  await page.getByText("The entries are imported.").waitFor();
  await openBook(page, "J");
  assert.match(await bookTable(page).innerText(), /Jane Doe\s+\+15556660001/);
  await openBook(page, "R");
  assert.match(await bookTable(page).innerText(), /Rick Roe, Jr\s+\+15556660002/);

  await page.getByRole("navigation", { name: "Menu" }).getByRole("link", { name: "Import / Export" }).click();
  await page.waitForLoadState("load");
  const downloading = page.waitForEvent("download");
  await page.getByRole("link", { name: /Download the address book/ }).click();
  const download = await downloading;
  const csv = fs.readFileSync(await download.path(), "utf8");
  assert.match(csv, /Jane,Doe,,\+15556660001/);
  assert.match(csv, /\+15550002222/);

  // The download imports back with the page's own column map, commas and all.
  assert.equal(await command(page, "del-sms phone_book Rick Roe, Jr^|^+15556660002^|^"), "SUCCESS");
  await page.getByLabel("CSV file").setInputFiles({ name: "AddressBook.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
  await page.getByRole("button", { name: "Import" }).click();
  await page.getByText("The entries are imported.").waitFor();
  await openBook(page, "R");
  assert.match(await bookTable(page).innerText(), /Rick Roe, Jr\s+\+15556660002/);
});

test("an SMS user sends and reads, but cannot open administrator pages", async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });   // a phone
  const user = await context.newPage();
  await logIn(user, "alice", "alice pass 1");
  assert.match(user.url(), /home\.html$/);
  assert.match(await user.locator("#who").innerText(), /alice \(SMS user\)/);
  assert.equal(await user.getByRole("link", { name: "Address Book" }).count(), 0);   // hidden from the menu
  await shot(user, "sms-user-home-phone");
  await user.goto(`${BASE}/smsSend.html`);
  await user.getByLabel(/Telephone numbers/).fill("+15557770009");
  await user.getByLabel("Message").fill("From alice");
  await shot(user, "sms-user-send-phone");
  await user.getByRole("button", { name: "Send" }).click();
  await user.getByText("The message is on its way.").waitFor();

  // Each page shows its own session's user, whoever logged in last: alice
  // sees only her own sent message, the administrator everyone's.
  await user.goto(`${BASE}/smsSent.html?${await sessionId(user)}&1`);
  await eventually("alice's sent message", async () => {
    await user.reload();
    return (await user.locator("main").innerText()).includes("From alice");
  });
  assert.doesNotMatch(await user.locator("main").innerText(), /Hello from the browser test/);
  await shot(user, "sms-user-sent-phone");
  await page.goto(`${BASE}/smsSent.html?${await sessionId(page)}&1`);
  const everyone = await page.locator("main").innerText();
  assert.match(everyone, /Hello from the browser test/);
  assert.match(everyone, /From alice/);
  assert.match(everyone, /User/);

  await openBook(user);
  assert.match(user.url(), /accessError\.html/);
  assert.match(await user.locator("main").innerText(), /administrator only/);
  await shot(user, "sms-user-access-error");

  // Nor through the command path.
  await user.goto(`${BASE}/home.html`);
  assert.match(await command(user, "del-sms phone_book Ann Lee^|^+15550002222^|^"), /not allowed/);
  await context.close();
});

test("a POST from another site is refused and changes nothing", async () => {
  const context = page.context();
  await context.route("http://elsewhere.test/**", (route) => route.fulfill({
    contentType: "text/html",
    body: `<form id="f" method="post" action="${BASE}/command.gate">
             <input name="token" value="guessed"><input name="command" value="del-sms phone_book Ann Lee^|^+15550002222^|^">
           </form><script>document.getElementById("f").submit()</script>`,
  }));
  const other = await context.newPage();
  const answer = other.waitForResponse((r) => r.url().endsWith("/command.gate"));
  await other.goto("http://elsewhere.test/attack.html");
  const response = await answer;
  assert.equal(response.status(), 403);
  await shot(other, "cross-site-refused");
  await other.close();
  await openBook(page);
  assert.match(await bookTable(page).innerText(), /Ann Lee/);
});

test("logging out ends the session", async () => {
  await page.goto(`${BASE}/home.html`);
  await page.getByRole("button", { name: "Log out" }).click();
  await page.waitForURL(/login\.html\?out$/);
  await shot(page, "logged-out");
  await page.goto(`${BASE}/home.html`);
  assert.match(page.url(), /login\.html$/);
});
