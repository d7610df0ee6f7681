// The approval page a person opens from the desktop app: a sign-in form that approves
// the pairing with the code shown by the app.
#include "Routes.h"
#include "ServerTexts.h"

namespace zelu::testserver {
namespace {

// Builds the complete form page. The code may come straight from the query or a posted form, so it
// is escaped before it goes into the value attribute, as are the texts. An empty message leaves
// out its paragraph.
std::string page(const std::string& message, const std::string& code) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(texts::pageTitle) +
        "</title></head><body>\n<h1>" + htmlEscape(texts::pageTitle) + "</h1>\n";
    if (!message.empty()) html += "<p id=\"message\">" + htmlEscape(message) + "</p>\n";
    html += "<p>" + htmlEscape(texts::pageIntro) +
            "</p>\n<form method=\"post\" action=\"/pair/approve\">\n"
            "<label>" + htmlEscape(texts::labelUser) + " <input name=\"username\" autocomplete=\"username\"></label><br>\n"
            "<label>" + htmlEscape(texts::labelPassword) +
            " <input name=\"password\" type=\"password\" autocomplete=\"current-password\"></label><br>\n"
            "<label>" + htmlEscape(texts::labelCode) + " <input name=\"user_code\" value=\"" + htmlEscape(code) +
            "\"></label><br>\n<button type=\"submit\">" + htmlEscape(texts::buttonApprove) +
            "</button>\n</form>\n</body></html>\n";
    return html;
}

void sendPage(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    // Keeps browsers and proxies from storing a page that can contain a pairing code; the next
    // header keeps other pages from showing the form in a frame.
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(html, "text/html; charset=utf-8");
}

}  // namespace

void registerApprovalPage(Router& router, ServiceContext& ctx) {
    router.get("/pair/approve", [&](const httplib::Request& req, httplib::Response& res) {
        // The link given out by pair/start carries the code, which is filled in here. Without it
        // the field is blank and the person types the code.
        sendPage(res, 200, page("", queryValue(requestQuery(req), "code").value_or("")));
    });
    router.post("/pair/approve", [&](const httplib::Request& req, httplib::Response& res) {
        // A plain HTML form posts its fields in the same encoding as a query string, so the query
        // parser can read the body.
        QueryItems form = parseQuery(req.body);
        std::string user = queryValue(form, "username").value_or("");
        std::string code = queryValue(form, "user_code").value_or("");
        // The login is checked before the pairing is touched, so a wrong password can't approve
        // anything. The code is put back into the form and only the credentials have to be typed
        // again.
        if (!ctx.store.checkLogin(user, queryValue(form, "password").value_or("")))
            return sendPage(res, 401, page(texts::pageBadLogin, code));
        // Approves for the user whose password was just checked. A refused code shows the form
        // again with status 400.
        if (!ctx.store.approvePairing(code, user)) return sendPage(res, 400, page(texts::pageBadCode, code));
        // The success page is built separately because page() includes the form, which has no use
        // after approval.
        std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                           htmlEscape(texts::pageTitle) + "</title></head><body>\n<p id=\"message\">" +
                           htmlEscape(texts::pageApproved) + "</p>\n</body></html>\n";
        sendPage(res, 200, html);
    });
}

}  // namespace zelu::testserver
