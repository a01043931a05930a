// The state of one page run and how it is gathered at start-up: the page
// argument string from the invocation, the wireless subnet setting, the
// request's session and the unit's product information.
#include "page_run.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "model.h"
#include "parsing.h"
#include "session_file.h"

namespace pagesmith {

namespace {

constexpr const char* kWifiSettings = "/var/config/wifi_ap_config";

// One page rule: the pages it names, the argument counts it accepts (the
// template path counted; 0 as the upper bound for "or more") and how many
// arguments after the template path go into the string. A rule that takes
// more arguments than its smallest count offers uses what there is.
struct PageRule {
    std::array<std::string_view, 7> pages;
    int min_count;
    int max_count;
    int taken;
    bool append_to_debug = false;
    bool path_after_argument = false; // a2 then the template path, no space
};

const std::array<PageRule, 15> kPageRules = {{
    {{"/dhcpRange.html"}, 3, 3, 2},
    {{"/vpnIkeEdit.html", "/vpnManualEdit.html", "/proxyURLEdit.html"}, 2, 2, 1},
    {{"/smsPhone.html"}, 4, 4, 3},
    {{"/viewPhoneBook.html", "/viewPhone.html", "/viewPhAuthusrs.html"}, 3, 3, 2, true},
    {{"/viewDescription.html", "/smsEditno.html"}, 2, 2, 1},
    {{"/viewGrp.html"}, 2, 0, 2},
    {{"/smsGroups.html", "/smsEditgrp.html"}, 3, 3, 2},
    {{"/smsUsers.html", "/smsIntlmsg.html"}, 2, 2, 1},
    {{"/netCellmodem.html", "/adminTools.html", "/statsLivelog.html", "/statsRecvlog.html", "/statsSendlog.html",
      "/statsSmsfaillog.html", "/lbdetails.html"},
     2, 0, 1},
    {{"/smsInbox.html"}, 3, 0, 2},
    {{"/smsSent.html", "/trigPreconfsms.html", "/viewPreconfsms.html", "/trigSms.html", "/trigPreconfedit.html",
      "/trigAuthlist.html", "/viewAuthlist.html"},
     2, 2, 1},
    {{"/statsAndLogsdhcpIPs.html"}, 4, 4, 3},
    {{"/trigTriggersedit.html", "/trigTriggers.html"}, 2, 2, 1},
    {{"/trigSmsedit.html"}, 2, 2, 1, false, true},
    {{"/statsQuillon.html"}, 2, 0, 1},
}};

bool rule_names(const PageRule& rule, std::string_view path)
{
    for (std::string_view page : rule.pages)
        if (!page.empty() && path.find(page) != std::string_view::npos)
            return true;
    return false;
}

// Our models. Model codes are matched at the start of the model file's line.
struct ProductRow {
    std::string_view model;
    std::string_view product_name;
    int wan_ports;
    int second_ports;
    int cellular;
    int wireless;
    int modem_count;
};

constexpr std::array<ProductRow, 3> kProducts = {{
    {"QN-001A", "QN001", 1, 0, 1, 0, 1},
    {"QN004-A", "QN004", 1, 0, 1, 0, 4},
    {"QN008-A", "QN008", 1, 0, 1, 0, 8},
}};

} // namespace

PageRun& page_run()
{
    static PageRun run;
    return run;
}

std::string build_argument_string(const std::vector<std::string>& arguments, bool* append_to_debug)
{
    if (append_to_debug)
        *append_to_debug = false;
    if (arguments.empty())
        return {};
    const std::string& path = arguments[0];
    const int count = static_cast<int>(arguments.size());
    for (const PageRule& rule : kPageRules) {
        if (!rule_names(rule, path))
            continue;
        if (count < rule.min_count || (rule.max_count != 0 && count > rule.max_count))
            return {};
        std::string text;
        const int taken = std::min(rule.taken, count - 1);
        for (int i = 1; i <= taken; ++i)
            text += " " + arguments[static_cast<std::size_t>(i)];
        if (rule.path_after_argument)
            text += path;
        text += " ";
        if (append_to_debug)
            *append_to_debug = rule.append_to_debug;
        return text;
    }
    return {};
}

bool read_independent_subnet()
{
    char value[64] = {};
    return quillon::get_config_value(kWifiSettings, "wifi-ind-subnet", value, sizeof value) == 0 && value[0] == 'e';
}

PageSession read_request_session()
{
    PageSession session;
    std::string id_text;
    if (const char* handed = std::getenv(kSessionIdVariable); handed != nullptr && *handed != '\0') {
        id_text = handed;
    } else {
        char value[64] = {};
        if (quillon::get_config_value(kUserIdFile, "id", value, sizeof value) == 0)
            id_text = value;
    }
    session.id = static_cast<int>(quillon::leading_number(id_text));
    if (id_text.empty())
        return session;
    if (auto record = quillon::find_session(session.id)) {
        session.user = record->user;
        session.level = record->auth;
    }
    return session;
}

ProductInfo load_product_info()
{
    ProductInfo info;
    char line[64] = {};
    quillon::detect_model_no(line, sizeof line);
    info.model = line;
    info.model = info.model.substr(0, info.model.find_first_of("\r\n"));
    for (const ProductRow& row : kProducts) {
        if (info.model.compare(0, row.model.size(), row.model) != 0)
            continue;
        info.product_name = row.product_name;
        info.wan_ports = row.wan_ports;
        info.second_ports = row.second_ports;
        info.cellular = row.cellular;
        info.wireless = row.wireless;
        info.modem_count = row.modem_count;
        return info;
    }
    if (info.model.find("-W2") != std::string::npos) {
        info.wan_ports = 2;
        info.product_name = "VX520";
    } else if (info.model.find("-W1") != std::string::npos) {
        info.wan_ports = 1;
        info.product_name = "VX510";
    }
    info.modem_count = quillon::get_modem_count();
    return info;
}

} // namespace pagesmith
