// The administrator's pages as a person uses them, in Chromium: authorised
// senders, a broadcast trigger added, firing on the simulated network,
// edited in Unicode and hexadecimal and coming back unchanged, refused with
// separators, shown safely with markup, and deleted; an action trigger
// edited; a pre-configured message; SMS users (one logs in and may only
// send and read); the modem's settings, signal-strength command and reset;
// international dialing; statistics; the receive interface posting to a
// loopback server, its password kept; load balancing; the logs and the
// system pages; the 100-trigger limit; the dial-out TCP service; the
// administrator changing the password; four modems; the 20-user limit.
// Every page visited is saved as a screenshot in $SHOTS.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const { chromium } = require("playwright-core");
const { BASE, shooter, networkReceived, eventually, logIn, sessionId } = require("../browser/page_helpers.js");

const SHOTS = process.env.SHOTS;
const shot = shooter(SHOTS);
const ADMIN_PASSWORD = fs.readFileSync(process.env.WEB_PASSWORD_FILE, "utf8").trim();
const SENDER = "+15550001111";
const MEMBER = "+15550002222";
const POST_PORT = 8088;

let browser;
let context;
let page;
const alerts = [];



function fileText(file) {
  try {
    return fs.readFileSync(file, "utf8");
  } catch {
    return "";
  }
}




// A page that carries the session's id first, then its own arguments.
async function open(p, name, ...args) {
  await p.goto(`${BASE}/${name}?${[await sessionId(p), ...args].join("&")}`);
}

async function command(p, text) {
  return p.evaluate((c) => sendCommand(c), text);
}

function main(p) {
  return p.locator("main");
}

async function noticeText(p) {
  const box = p.locator("#notice");
  await eventually("a notice", async () => (await box.innerText()).trim() !== "");
  return (await box.innerText()).trim();
}

async function clearNotice(p) {
  await p.evaluate(() => { const n = document.getElementById("notice"); if (n) { n.textContent = ""; n.className = ""; } });
}

async function popup(p, click) {
  const opened = p.waitForEvent("popup");
  await click();
  const picker = await opened;
  await picker.waitForLoadState("load");
  return picker;
}

// Clicks the picker's button that closes it; the window may be gone before
// the click is reported done.
async function pickAndClose(picker, name = "Add") {
  const closed = picker.waitForEvent("close");
  await picker.getByRole("button", { name }).click().catch((error) => {
    if (!picker.isClosed()) throw error;
  });
  await closed;
}

// Clicks a list page's Add button at its limit: only an alert, no new page.
async function addOnlyAlerts(p, message, pageName) {
  const before = alerts.length;
  await p.getByRole("button", { name: "Add" }).click();
  await eventually("the limit alert", () => alerts.length > before);
  assert.equal(alerts[alerts.length - 1], message);
  assert.match(p.url(), pageName);
}

// What the loopback server of the receive interface was posted.
const posts = [];
let server;

before(async () => {
  server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => { body += chunk; });
    request.on("end", () => {
      posts.push({ url: request.url, body });
      response.writeHead(200, { "Content-Type": "text/plain" });
      response.end("OK");
    });
  });
  await new Promise((resolve) => server.listen(POST_PORT, "127.0.0.1", resolve));
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  context.on("page", (p) => p.on("dialog", (dialog) => {
    if (dialog.type() === "alert") alerts.push(dialog.message());
    dialog.accept();
  }));
  page = await context.newPage();
  await logIn(page, "admin", ADMIN_PASSWORD);
  for (const c of [`add-sms phone_book Ann^|^${SENDER}^|^trusted^|^`, `add-sms phone_book Bob^|^${MEMBER}^|^^|^`,
    `add-sms groups Team^|^Bob^|^${MEMBER}^|^`, "save-address-book ^|^"])
    assert.equal(await command(page, c), "SUCCESS", c);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

test("an address-book entry becomes an authorised sender", async () => {
  await open(page, "trigAuthlist.html", 1);
  await shot(page, "senders-empty");
  const picker = await popup(page, () => page.getByRole("button", { name: "Add" }).click());
  await shot(picker, "senders-picker");
  await picker.locator("tr", { hasText: "Ann" }).locator("input[type=checkbox]").check();
  await pickAndClose(picker);
  await eventually("the sender listed", async () => (await main(page).innerText()).includes(SENDER));
  await shot(page, "senders");
});

test("a broadcast trigger is added and fires for its authorised sender", async () => {
  await open(page, "trigSms.html", 1);
  await shot(page, "triggers-empty");
  await page.getByRole("button", { name: "Add" }).click();
  await page.waitForURL(/trigSmsadd\.html/);
  await page.getByLabel("Trigger Message").fill("MEET");
  await page.getByLabel("Broadcast Message").fill("Meeting at five");
  let picker = await popup(page, () => page.getByText("[Add Group]").click());
  await shot(picker, "trigger-group-picker");
  await picker.locator("tr", { hasText: "Team" }).locator("input[type=checkbox]").check();
  await pickAndClose(picker);
  picker = await popup(page, () => page.getByText("[Authentic List]").click());
  await shot(picker, "trigger-sender-picker");
  await picker.locator("tr", { hasText: "Ann" }).locator("input[type=checkbox]").check();
  await pickAndClose(picker);
  assert.equal(await page.getByLabel("Authenticate").isChecked(), true);
  assert.equal(await page.getByLabel("Broadcast Message").locator("xpath=..").locator("input[name=smslen]").inputValue(), "15");
  await shot(page, "trigger-add");
  await page.getByRole("button", { name: "Add" }).click();
  await page.waitForURL(/trigSms\.html/);
  assert.equal(await page.locator("input[name=trig1]").inputValue(), "MEET");
  assert.match(await main(page).innerText(), /Enabled/);
  await shot(page, "triggers");

  execFileSync("modemsim-ctl", ["deliver", "from=+15553334444", "text=MEET: stranger"]);
  execFileSync("modemsim-ctl", ["deliver", "from=" + SENDER, "text=MEET: now"]);
  const sent = await eventually("the broadcast to the group", () => {
    const s = networkReceived();
    return s.includes(MEMBER) && s.includes("Meeting at five") && s;
  }, 60);
  assert.doesNotMatch(sent, /\+15553334444[^\n]*Meeting/);
});

test("a trigger edited in Unicode characters and in hexadecimal comes back unchanged", async () => {
  await open(page, "trigSms.html", 1);
  await page.locator("input[name=edit]").first().click();
  await page.waitForURL(/trigSmsedit\.html/);
  await page.getByLabel("Encoding Type").selectOption("2");
  await page.getByLabel("Trigger Message").fill("TREFFEN");
  await page.getByLabel("Broadcast Message").fill("Grüße € 😀 \"<b>\" ^|^");
  await shot(page, "trigger-edit-unicode");
  await page.getByRole("button", { name: "Save" }).click();
  await page.waitForURL(/trigSms\.html/);
  assert.match(await main(page).innerText(), /Unicode/);
  await shot(page, "triggers-unicode");

  await page.locator("input[name=edit]").first().click();
  await page.waitForURL(/trigSmsedit\.html/);
  assert.equal(await page.getByLabel("Broadcast Message").inputValue(), "Grüße € 😀 \"<b>\" ^|^");
  assert.equal(await page.getByLabel("Trigger Message").inputValue(), "TREFFEN");
  await page.getByRole("button", { name: "Hexadecimal" }).click();
  const hex = await page.getByLabel("Broadcast Message").inputValue();
  assert.match(hex, /^47;72;fc;df;65;20;20ac;20;d83d;de00;/);
  await shot(page, "trigger-edit-hex");
  await page.getByRole("button", { name: "Save" }).click();
  await page.waitForURL(/trigSms\.html/);
  await page.locator("input[name=edit]").first().click();
  await page.waitForURL(/trigSmsedit\.html/);
  assert.equal(await page.getByLabel("Broadcast Message").inputValue(), hex);
  await page.getByRole("button", { name: "Decimal", exact: true }).click();
  assert.match(await page.getByLabel("Broadcast Message").inputValue(), /^71;114;252;223;/);
  await page.getByRole("button", { name: "Characters" }).click();
  assert.equal(await page.getByLabel("Broadcast Message").inputValue(), "Grüße € 😀 \"<b>\" ^|^");
});

test("bad trigger texts are refused in words and markup is shown, never run", async () => {
  await open(page, "trigSmsadd.html");
  await page.getByLabel("Trigger Message").fill("a^|^b");
  await page.getByLabel("Broadcast Message").fill("text");
  await page.getByRole("button", { name: "Add" }).click();
  assert.match(await noticeText(page), /may not hold/);
  await clearNotice(page);
  await page.getByLabel("Trigger Message").fill("X\"<script>window.hacked=1</script>");
  await page.getByLabel("Broadcast Message").fill("'single' \"double\" <img src=x onerror=window.hacked=2>");
  await page.getByRole("button", { name: "Add" }).click();
  assert.match(await noticeText(page), /groups/);
  const picker = await popup(page, () => page.getByText("[Add Group]").click());
  await picker.locator("tr", { hasText: "Team" }).locator("input[type=checkbox]").check();
  await pickAndClose(picker);
  await page.getByRole("button", { name: "Add" }).click();
  await page.waitForURL(/trigSms\.html/);
  assert.equal(await page.locator("input[name=trig2]").inputValue(), "X\"<script>window.hacked=1</script>");
  assert.equal(await page.locator("input[name=smstxt2]").inputValue(), "'single' \"double\" <img src=x onerror=window.hacked=2>");
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  await shot(page, "triggers-markup");

  // The markup trigger goes again, from its delete box.
  await page.locator("input[name=list][value='2']").click();
  await eventually("the trigger deleted", async () => (await page.locator("input[name=trig2]").count()) === 0);
  assert.equal(await page.locator("input[name=trig1]").inputValue(), "54;52;45;46;46;45;4e"); // saved in hexadecimal last
});

test("an action trigger is edited", async () => {
  await open(page, "trigTriggers.html", 1);
  await shot(page, "action-triggers");
  await page.getByRole("link", { name: "Edit" }).first().click();
  await page.waitForURL(/trigTriggersedit\.html/);
  await page.getByLabel("Trigger Message").fill("JOIN");
  await page.getByLabel("Authenticate").uncheck();
  await shot(page, "action-trigger-edit");
  await page.getByRole("button", { name: "Save" }).click();
  await page.waitForURL(/trigTriggers\.html/);
  assert.equal(await page.locator("input[name=trig1]").inputValue(), "JOIN");
  assert.match(await page.locator("tr", { hasText: "Add Number to Address Book" }).innerText(), /Disabled/);
});

test("a pre-configured message is added with its group and offered to the trigger form", async () => {
  await open(page, "trigPreconfsms.html", 1);
  await shot(page, "preconf-empty");
  await page.getByRole("button", { name: "Add" }).click();
  await page.waitForURL(/trigPreconfadd\.html/);
  await page.getByLabel("Pre-Configured SMS").fill("Office closed today");
  const picker = await popup(page, () => page.getByText("[Add Group]").click());
  await picker.locator("tr", { hasText: "Team" }).locator("input[type=checkbox]").check();
  await pickAndClose(picker);
  await shot(page, "preconf-add");
  await page.getByRole("button", { name: "Add" }).click();
  await page.waitForURL(/trigPreconfsms\.html/);
  assert.equal(await page.locator("input[name=smstxt1]").inputValue(), "Office closed today");
  await shot(page, "preconf");

  await open(page, "trigSmsadd.html");
  const chooser = await popup(page, () => page.getByText("[Pre-Configured SMS]").click());
  await shot(chooser, "preconf-picker");
  const done = chooser.waitForEvent("close");
  await chooser.locator("input[type=radio]").first().click().catch((error) => {
    if (!chooser.isClosed()) throw error;
  });
  await done;
  assert.equal(await page.getByLabel("Broadcast Message").inputValue(), "Office closed today");
});

test("an authorised sender is removed", async () => {
  await open(page, "trigAuthlist.html", 1);
  await page.locator("tr", { hasText: "Ann" }).locator("input[type=checkbox]").check();
  await page.getByRole("button", { name: "Delete" }).click();
  await eventually("the sender gone", async () => (await main(page).innerText()).includes("No Authenticated Users"));
  // The trigger that asked for its sender keeps asking: it now answers nobody.
  assert.match(fileText("/var/config/trigger_broadcast"), /\^\|\^YES\^\|\^\[null\]\]\|\[\^\|\^$/);
});

test("an SMS user is added, logs in and may only send and read", async () => {
  await open(page, "smsUsers.html", 1);
  await shot(page, "users-empty");
  await page.getByRole("button", { name: "Add" }).click();
  await page.waitForURL(/smsAdduser\.html/);
  await page.getByLabel("User name").fill("carol");
  await page.getByLabel("Password", { exact: true }).fill("carols-secret");
  await page.getByLabel("Password again").fill("carols-secret");
  await shot(page, "user-add");
  await page.getByRole("button", { name: "Add" }).click();
  await page.waitForURL(/smsUsers\.html/);
  assert.match(await main(page).innerText(), /carol/);
  assert.doesNotMatch(fileText("/var/config/user-sms"), /carols-secret/);
  await shot(page, "users");

  const other = await browser.newContext({ viewport: { width: 390, height: 800 } });
  const carol = await other.newPage();
  await logIn(carol, "carol", "carols-secret");
  assert.match(carol.url(), /home\.html/);
  await open(carol, "smsSend.html");
  await carol.getByLabel("Message").waitFor();
  await open(carol, "trigSms.html", 1);
  await carol.waitForURL(/accessError\.html/);
  await carol.goto(BASE + "/netCellmodem.html?1");
  await carol.waitForURL(/accessError\.html/);
  assert.match(await carol.evaluate(() => sendCommand("add-sms trigger auth-list X^|^1^|^")), /not allowed/);
  const settings = await carol.evaluate(() => fetch("/settings.gate", {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: "kind=sms-user-add&username=mallory&password=xxxxxxxx&token=" + encodeURIComponent(requestToken()),
  }).then((r) => r.status + " " + r.statusText));
  assert.match(settings, /^403/);
  await shot(carol, "user-refused");
  await other.close();
  assert.doesNotMatch(fileText("/var/config/user-sms"), /mallory/);

  // A user is deleted from the list; a name already there is refused.
  await open(page, "smsAdduser.html");
  await page.getByLabel("User name").fill("carol");
  await page.getByLabel("Password", { exact: true }).fill("another1");
  await page.getByLabel("Password again").fill("another1");
  await page.getByRole("button", { name: "Add" }).click();
  assert.match(await noticeText(page), /exists already/);
  await open(page, "smsUsers.html", 1);
  await page.locator("tr", { hasText: "carol" }).locator("input[type=checkbox]").click();
  await eventually("the user gone", async () => (await main(page).innerText()).includes("No SMS Users"));
});

test("the modem's settings and signal-strength command are saved, and the modem is reset", async () => {
  await page.goto(BASE + "/netCellmodem.html?1");
  await shot(page, "modem");
  await page.getByLabel("Initialization String 1").fill("AT+CMEE=1");
  await page.getByLabel("SIM Number").fill("+15550009999");
  await page.getByRole("button", { name: "Save" }).last().click();
  assert.match(await noticeText(page), /saved/);
  await eventually("the init string stored", () => fileText("/var/config/mdm0_initstrings").includes("initstring1=AT+CMEE=1"));

  // The dial-out TCP service: on at a port, refused at a bad one, then off; the page shows what was saved.
  const saveModem = () => page.getByRole("button", { name: "Save" }).last().click();
  await clearNotice(page);
  await page.getByLabel("TCP Connection").selectOption("enable");
  await page.getByLabel("TCP Port").fill("70000");
  await saveModem();
  assert.match(await noticeText(page), /TCP port is a number from 1 to 65535/);
  assert.doesNotMatch(fileText("/var/config/inetd.conf"), /70000/);
  await clearNotice(page);
  await page.getByLabel("TCP Port").fill("2001");
  await saveModem();
  assert.match(await noticeText(page), /saved/);
  assert.match(fileText("/var/config/inetd.conf"), /^2001 stream tcp nowait root \S*telnet-dialout/m);
  await page.reload();
  assert.equal(await page.getByLabel("TCP Connection").inputValue(), "enable");
  assert.equal(await page.getByLabel("TCP Port").inputValue(), "2001");
  await shot(page, "modem-tcp-on");
  await clearNotice(page);
  await page.getByLabel("TCP Connection").selectOption("disable");
  await saveModem();
  assert.match(await noticeText(page), /saved/);
  assert.match(fileText("/var/config/inetd.conf"), /^#2001 stream tcp/m);
  await page.reload();
  assert.equal(await page.getByLabel("TCP Connection").inputValue(), "disable");
  assert.equal(await page.getByLabel("TCP Port").inputValue(), "2001");

  await clearNotice(page);
  await page.getByLabel("Signal Strength Command").fill("AT +CSQ");
  await page.locator("input[type=button][value=Save]").click();
  assert.match(await noticeText(page), /one AT command without spaces/);
  await clearNotice(page);
  await page.getByLabel("Signal Strength Command").fill("AT+CSQ?");
  await page.locator("input[type=button][value=Save]").click();
  assert.match(await noticeText(page), /signal-strength command is saved/);
  await eventually("the command stored", () => fileText("/var/config/mdm0_initstrings").includes("signal_strength_cmd=AT+CSQ?"));
  await clearNotice(page);
  await page.getByLabel("Signal Strength Command").fill("AT+CSQ");
  await page.locator("input[type=button][value=Save]").click();
  await eventually("the command back", () => /signal_strength_cmd=AT\+CSQ\n/.test(fileText("/var/config/mdm0_initstrings")));
  await page.reload();
  assert.equal(await page.getByLabel("Signal Strength Command").inputValue(), "AT+CSQ");

  await clearNotice(page);
  execFileSync("modemsim-ctl", ["log", "clear"]);
  await page.getByRole("button", { name: "Reset" }).click();
  assert.match(await noticeText(page), /being reset/);
  await clearNotice(page);
  await page.getByRole("button", { name: "Cancel" }).first().click();
  assert.match(await noticeText(page), /Cancelled all waiting jobs/);
  await shot(page, "modem-reset");
  // The modem starts again with its new initialisation string.
  await eventually("the modem initialised again", () => execFileSync("modemsim-ctl", ["log"], { encoding: "utf8" }).includes("AT+CMEE=1"), 60);
  await page.goto(BASE + "/statsQuillon.html?1");
  assert.match(await main(page).innerText(), /SMS Statistics[\s\S]*Signal Strength[\s\S]*Broadcast Triggers Configured\s+1/);
  assert.match(await page.locator("#totals").innerText(), /Address-book entries\s+2/);
  await shot(page, "statistics");
});

test("international dialing is limited to a number of digits", async () => {
  await open(page, "smsIntlmsg.html", 1);
  await shot(page, "intl-dialing");
  await page.getByLabel("Disable International Number").check();
  await page.getByLabel("Maximum Digits").fill("x");
  await page.getByRole("button", { name: "Save" }).click();
  assert.match(await noticeText(page), /number/);
  await page.getByLabel("Maximum Digits").fill("12");
  await page.getByRole("button", { name: "Save" }).click();
  await page.getByText("limited to 12 digits").waitFor({ timeout: 30000 });
  assert.match(fileText("/var/config/international_dialing"), /int-dialing=enable\n[\s\S]*max-digits=12/);
  await page.reload();
  assert.equal(await page.getByLabel("Maximum Digits").inputValue(), "12");
  assert.equal(await page.getByLabel("Disable International Number").isChecked(), true);
});

test("the receive interface posts an incoming SMS to a loopback server and keeps its password", async () => {
  await page.goto(BASE + "/netRecvapi.html");
  await shot(page, "recvapi-off");
  await page.getByLabel("Status").check();
  await page.getByRole("button", { name: "Save" }).click();
  await page.getByLabel("Server").waitFor();
  await page.getByLabel("Server").fill("bad host");
  await page.getByLabel("Port", { exact: true }).fill("70000");
  await page.getByRole("button", { name: "Save" }).click();
  assert.match(await noticeText(page), /1 to 65535/);
  await clearNotice(page);
  await page.getByLabel("Port", { exact: true }).fill(String(POST_PORT));
  await page.getByRole("button", { name: "Save" }).click();
  assert.match(await noticeText(page), /host name/);
  await clearNotice(page);
  await page.getByLabel("Server").fill("127.0.0.1");
  await page.getByLabel("Default Page").fill("/inbox");
  await page.getByLabel("Password").fill("s3cret=ok");
  await page.getByLabel("Timeout").fill("30");
  await shot(page, "recvapi-form");
  await page.getByRole("button", { name: "Save" }).click();
  await page.getByText("The receive interface is saved.").waitFor({ timeout: 30000 });
  const stored = fileText("/var/config/http_server_conf_1");
  assert.match(stored, /hostname=127\.0\.0\.1\n/);
  assert.match(stored, /default-page=inbox\n/);
  assert.match(stored, /password=s3cret=ok\n/);

  execFileSync("modemsim-ctl", ["deliver", "from=+15559990000", "text=Post me please"]);
  const post = await eventually("the post to the loopback server", () => posts.find((p) => p.body.includes("15559990000")), 60);
  assert.match(post.url, /inbox/);

  await page.reload();
  assert.equal(await page.getByLabel("Password").inputValue(), "");
  assert.doesNotMatch(await page.content(), /s3cret/);
  await page.getByRole("button", { name: "Save" }).click();
  await page.getByText("The receive interface is saved.").waitFor({ timeout: 30000 });
  assert.match(fileText("/var/config/http_server_conf_1"), /password=s3cret=ok\n/);
  await shot(page, "recvapi");
});

test("a load-balancing slave is configured and its password kept", async () => {
  await page.goto(BASE + "/lbdetails.html?1");
  await shot(page, "lb-empty");
  await page.getByLabel(/enabled master/).check();
  await page.getByRole("button", { name: "Save" }).first().click();
  assert.match(await noticeText(page), /master setting is saved/);
  await clearNotice(page);
  const form = page.locator("form[name=slave]");
  await form.getByLabel("Status").check();
  await form.getByLabel("User Name").fill("lbuser");
  await form.getByLabel("IP Address").fill("192.168.2.1");
  await form.getByRole("button", { name: "Save" }).click();
  assert.match(await noticeText(page), /this unit's own address/);
  await clearNotice(page);
  await form.getByLabel("IP Address").fill("10.0.0.2");
  await form.getByRole("button", { name: "Save" }).click();
  assert.match(await noticeText(page), /give the slave's password/);
  await clearNotice(page);
  await form.getByLabel("Password").fill("slavepw");
  await form.getByRole("button", { name: "Save" }).click();
  assert.match(await noticeText(page), /Slave 1 is saved/);
  assert.match(fileText("/var/config/lb_conf"), /^master enable\nslave1 enable lbuser slavepw 10\.0\.0\.2 2040\n$/);
  await page.reload();
  assert.equal(await page.getByLabel(/enabled master/).isChecked(), true);
  assert.equal(await form.getByLabel("Password").inputValue(), "");
  assert.equal(await form.getByLabel("IP Address").inputValue(), "10.0.0.2");
  await form.getByRole("button", { name: "Save" }).click();
  assert.match(await noticeText(page), /Slave 1 is saved/);
  assert.match(fileText("/var/config/lb_conf"), /slave1 enable lbuser slavepw 10\.0\.0\.2 2040/);
  await shot(page, "lb-slave");
  await page.goto(BASE + "/lbJobstats.html");
  assert.match(await main(page).innerText(), /Slaves\s+Load\s+Jobs Distributed/);
  await shot(page, "lb-jobs");
});

test("every log page and the system pages can be read", async () => {
  await eventually("the sent log", async () => {
    await page.goto(BASE + "/statsSendlog.html?1");
    return (await main(page).innerText()).includes(MEMBER.slice(1));
  }, 60);
  await shot(page, "log-sent");
  for (const [name, file] of [["statsLivelog.html?1", "log-live"], ["statsRecvlog.html?1", "log-received"],
    ["statsSmsfaillog.html?1", "log-failed"], ["statsHttplog.html", "log-interfaces"], ["statsSyslog.html", "log-system"]]) {
    await page.goto(BASE + "/" + name);
    await page.locator("h1").waitFor();
    await shot(page, file);
  }
  assert.match(await page.evaluate(() => document.body.innerText), /System log/);
  await page.goto(BASE + "/statsRecvlog.html?1");
  assert.match(await main(page).innerText(), /15559990000/);

  await page.goto(BASE + "/sysInfo.html");
  assert.match(await main(page).innerText(), /Up time\s+\d+ Days/);
  await shot(page, "system-info");
  await page.goto(BASE + "/sysProdinfo.html");
  assert.match(await main(page).innerText(), /Product Information Page/);
  await shot(page, "product-info");
  await page.goto(BASE + "/adminTools.html?1");
  await page.getByRole("button", { name: "Save the address book now" }).click();
  assert.match(await noticeText(page), /address book is saved/);
  await shot(page, "admin-tools");
  const phone = await browser.newContext({ viewport: { width: 390, height: 800 } });
  const small = await phone.newPage();
  await logIn(small, "admin", ADMIN_PASSWORD);
  await open(small, "trigSms.html", 1);
  await shot(small, "triggers-phone");
  await phone.close();
});

test("with 100 broadcast triggers the Add button only says the limit is reached", async () => {
  const groups = "Team]|[";
  for (let n = 2; n <= 100; n++) {
    const reply = await command(page, `add-sms trigger sms enc=0^|^2^|^T${n}^|^text ${n}^|^${groups}^|^NO^|^[null]]|[^|^`);
    assert.equal(reply, "SUCCESS", "trigger " + n);
  }
  assert.match(await command(page, "add-sms trigger sms enc=0^|^2^|^T101^|^x^|^Team]|[^|^NO^|^[null]]|[^|^"), /ERROR/);
  await open(page, "trigSms.html", 96);
  await shot(page, "triggers-full");
  await addOnlyAlerts(page, "Maximum configurable Broadcast triggers is reached", /trigSms\.html/);
});

test("the administrator changes the password, logs out and logs in with the new one", async () => {
  const newPassword = "admins new secret";
  const change = async (current, password, again) => {
    await clearNotice(page);
    await page.getByLabel("Current password").fill(current);
    await page.getByLabel("New password", { exact: true }).fill(password);
    await page.getByLabel("New password again").fill(again);
    await page.getByRole("button", { name: "Change the password" }).click();
    return noticeText(page);
  };
  await page.goto(BASE + "/adminTools.html?1");
  assert.match(await change(ADMIN_PASSWORD, newPassword, newPassword + "x"), /two new passwords differ/);
  assert.match(await change("not-the-password", newPassword, newPassword), /current password is wrong/);
  assert.equal(await page.getByLabel("Current password").inputValue(), "");
  assert.match(await change(ADMIN_PASSWORD, newPassword, newPassword), /password is changed/);
  assert.equal(await page.getByLabel("New password", { exact: true }).inputValue(), "");
  assert.doesNotMatch(await page.content(), new RegExp(newPassword));
  await shot(page, "admin-password");

  await page.getByRole("button", { name: "Log out" }).click();
  await page.waitForURL(/login\.html/);
  await logIn(page, "admin", ADMIN_PASSWORD);
  assert.doesNotMatch(page.url(), /home\.html/);
  await logIn(page, "admin", newPassword);
  assert.match(page.url(), /home\.html/);
});

test("on a four-modem unit the per-modem pages list the four modems", async () => {
  const model = "/var/run/model-no";
  const saved = fs.readFileSync(model, "utf8");
  fs.writeFileSync(model, "QN004-A\n");
  try {
    for (const name of ["netCellmodem.html", "adminTools.html", "statsQuillon.html", "statsLivelog.html",
      "statsRecvlog.html", "statsSendlog.html", "statsSmsfaillog.html"]) {
      await page.goto(BASE + "/" + name + "?1");
      const modems = page.getByRole("navigation", { name: "Modems" });
      assert.deepEqual(await modems.getByRole("link").allInnerTexts(), ["Modem 1", "Modem 2", "Modem 3", "Modem 4"], name);
      assert.equal(await modems.locator("[aria-current=page]").innerText(), "Modem 1", name);
    }
    await page.goto(BASE + "/netCellmodem.html?1");
    await page.getByRole("navigation", { name: "Modems" }).getByRole("link", { name: "Modem 3" }).click();
    await page.waitForURL(/netCellmodem\.html\?3$/);
    assert.equal(await page.locator("input[name=modemno]").inputValue(), "3");
    assert.match(await main(page).innerText(), /Reset Modem 3/);
    assert.equal(await page.getByRole("navigation", { name: "Modems" }).locator("[aria-current=page]").innerText(), "Modem 3");
    await shot(page, "modem-3-of-4");
  } finally {
    fs.writeFileSync(model, saved);
  }
  // Back on a one-modem unit the list is gone.
  await page.goto(BASE + "/netCellmodem.html?1");
  assert.equal(await page.getByRole("navigation", { name: "Modems" }).count(), 0);
});

test("with 20 SMS users the Add button only says the limit is reached", async () => {
  const addUser = (name) => page.evaluate((n) => fetch("/settings.gate", {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: "kind=sms-user-add&username=" + n + "&password=secret-" + n + "&token=" + encodeURIComponent(requestToken()),
  }).then((r) => r.text()), name);
  await open(page, "smsUsers.html", 1);
  for (let n = 1; n <= 20; n++) assert.equal((await addUser("user" + n)).trim(), "SUCCESS", "user " + n);
  assert.match(await addUser("user21"), /Maximum Configurable SMS Users\(20\) is reached/);
  await open(page, "smsUsers.html", 11);
  await shot(page, "users-full");
  await addOnlyAlerts(page, "Maximum Configurable SMS Users(20) is reached", /smsUsers\.html/);
  // Even past the button the form is refused in words.
  await open(page, "smsAdduser.html");
  await page.getByLabel("User name").fill("user21");
  await page.getByLabel("Password", { exact: true }).fill("secret-user21");
  await page.getByLabel("Password again").fill("secret-user21");
  await page.getByRole("button", { name: "Add" }).click();
  assert.match(await noticeText(page), /Maximum Configurable SMS Users\(20\) is reached/);
  assert.doesNotMatch(fileText("/var/config/sms-users"), /user21/);
});
