/*
 * Serves the HTTP control calls that steer the server's behaviour: injected failures, delayed long
 * polls and uploads, the next sign-in user, and sign-in refusals. addRoutes() wraps each handler
 * in loopbackOnly(), which answers 403 to other peers before the handler runs. The POST handlers
 * other than reset() follow one path: parse the body, check each member and answer 400 at the
 * first bad one, and only then pass the result to the shared context or the sync service. A
 * refused call therefore leaves the earlier settings as they were. The two GET handlers report
 * stored feedback and the realtime tree.
 */
#include "ControlService.h"

#include "HttpUtil.h"

namespace devcloud {

namespace {
void badRequest(httplib::Response& res, const std::string& message)
{
    http::sendJson(res, 400, {{"error", message}});
}

// An optional text member: absent or null is none; another type is an error.
bool optionalText(const nlohmann::json& body, const char* name, std::optional<std::string>& out)
{
    const auto it = body.find(name);
    if (it == body.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

bool isLoopback(const std::string& address)
{
    return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}
} // namespace

ControlService::ControlService(const ServiceContext& context, FeedbackStore& feedback, RealtimeTree& tree,
                               SyncService& sync)
    : m_context(context), m_feedback(feedback), m_tree(tree), m_sync(sync)
{
}

ControlService::Handler ControlService::loopbackOnly(void (ControlService::*method)(const httplib::Request&, httplib::Response&))
{
    // The handler captures this, so the service must outlive the router that holds its routes.
    return [this, method](const httplib::Request& req, httplib::Response& res) {
        if (!isLoopback(req.remote_addr))
            return http::sendJson(res, 403, {{"error", "control calls are served to loopback peers only"}});
        (this->*method)(req, res);
    };
}

// A new control route must be wrapped in loopbackOnly() too, as the handlers themselves do not
// look at the peer's address.
void ControlService::addRoutes(Router& router)
{
    const std::string prefix = HttpServer::kControlPrefix;
    router.post(prefix + "/fail", loopbackOnly(&ControlService::fail));
    router.post(prefix + "/hold-long-polls", loopbackOnly(&ControlService::holdLongPolls));
    router.post(prefix + "/hold-uploads", loopbackOnly(&ControlService::holdUploads));
    router.post(prefix + "/next-user", loopbackOnly(&ControlService::nextUser));
    router.post(prefix + "/sign-in-refusal", loopbackOnly(&ControlService::signInRefusal));
    router.post(prefix + "/reset", loopbackOnly(&ControlService::reset));
    router.get(prefix + "/feedback", loopbackOnly(&ControlService::feedback));
    router.get(prefix + "/rtdb", loopbackOnly(&ControlService::rtdb));
}

void ControlService::fail(const httplib::Request& req, httplib::Response& res)
{
    const auto body = http::parseJson(req.body);
    if (body.is_discarded() || !body.is_object())
        return badRequest(res, "the body must be a JSON object");
    const auto endpoint = body.find("endpoint");
    if (endpoint == body.end() || !endpoint->is_string() || !endpoint->get<std::string>().starts_with("/"))
        return badRequest(res, "\"endpoint\" must be a path starting with \"/\"");
    // Keeps an absent member apart from a bad one: absent gives the fallback, while a value that
    // is not an integer, null included, gives nullopt and so a 400.
    const auto integer = [&](const char* name, int fallback) -> std::optional<int> {
        const auto it = body.find(name);
        if (it == body.end())
            return fallback;
        if (!it->is_number_integer())
            return std::nullopt;
        return it->get<int>();
    };
    // A body with just an endpoint makes a rule with status 500, no delay and one use.
    const auto status = integer("status", 500);
    const auto delayMs = integer("delayMs", 0);
    const auto times = integer("times", 1);
    if (!status || !(*status == 0 || (*status >= 100 && *status <= 599)))
        return badRequest(res, "\"status\" must be 0 (delay only) or an HTTP status");
    if (!delayMs || *delayMs < 0 || *delayMs > 600000)
        return badRequest(res, "\"delayMs\" must be between 0 and 600000");
    if (!times || *times < 0)
        return badRequest(res, "\"times\" must be 0 (until reset) or more");
    // Zero is valid for each member alone, but {"status": 0} without a delay would make a rule
    // that does nothing.
    if (*status == 0 && *delayMs == 0)
        return badRequest(res, "a rule needs a status or a delay");

    m_context.failures.add(FailureRule{endpoint->get<std::string>(), *status, std::chrono::milliseconds(*delayMs), *times});
    http::sendJson(res, 200, {{"ok", true}});
}

// On bad input this has already written the 400 answer, so a caller that gets nullopt must return
// without answering again.
std::optional<ControlService::Hold> ControlService::holdOf(const nlohmann::json& body, httplib::Response& res)
{
    const auto delayMs = body.find("delayMs");
    // The order of the tests matters: the iterator must be valid before it is read, and get<int>()
    // throws on a value that is not a number. Unlike in fail(), the delay is required here.
    if (delayMs == body.end() || !delayMs->is_number_integer() || delayMs->get<int>() < 0 || delayMs->get<int>() > 600000) {
        badRequest(res, "\"delayMs\" must be between 0 and 600000");
        return std::nullopt;
    }
    const auto times = body.find("times");
    if (times != body.end() && (!times->is_number_integer() || times->get<int>() < 0)) {
        badRequest(res, "\"times\" must be 0 (until reset) or more");
        return std::nullopt;
    }
    // {"delayMs": 250} gives a hold of 250 ms for one use, since an absent count means 1, whereas
    // an explicit 0 is passed on as 0.
    return Hold{std::chrono::milliseconds(delayMs->get<int>()), times == body.end() ? 1 : times->get<int>()};
}

void ControlService::holdLongPolls(const httplib::Request& req, httplib::Response& res)
{
    const auto body = http::parseJson(req.body);
    if (body.is_discarded() || !body.is_object())
        return badRequest(res, "the body must be a JSON object");
    const auto hold = holdOf(body, res);
    if (!hold)
        return;
    m_sync.holdLongPollAnswers(hold->delay, hold->times);
    http::sendJson(res, 200, {{"ok", true}});
}

void ControlService::holdUploads(const httplib::Request& req, httplib::Response& res)
{
    const auto body = http::parseJson(req.body);
    if (body.is_discarded() || !body.is_object())
        return badRequest(res, "the body must be a JSON object");
    const auto partition = body.find("partition");
    if (partition == body.end() || !partition->is_string() || partition->get<std::string>().empty())
        return badRequest(res, "\"partition\" must be a non-empty string");
    // Called after the partition check has passed, because holdOf() may write an answer of its
    // own.
    const auto hold = holdOf(body, res);
    if (!hold)
        return;
    m_sync.holdUploads(partition->get<std::string>(), hold->delay, hold->times);
    http::sendJson(res, 200, {{"ok", true}});
}

void ControlService::nextUser(const httplib::Request& req, httplib::Response& res)
{
    const auto body = http::parseJson(req.body);
    if (body.is_discarded() || !body.is_object())
        return badRequest(res, "the body must be a JSON object");
    GoogleUser user;
    const auto sub = body.find("sub");
    if (sub == body.end() || !sub->is_string() || sub->get<std::string>().empty())
        return badRequest(res, "\"sub\" must be a non-empty string");
    user.sub = sub->get<std::string>();
    // These fill a local user, so a bad later member discards the half-filled value; the shared
    // choice changes only at the end.
    if (!optionalText(body, "email", user.email) || !optionalText(body, "name", user.name)
        || !optionalText(body, "picture", user.picture))
        return badRequest(res, "\"email\", \"name\" and \"picture\" must be strings or null");
    // When absent, the default of GoogleUser stands. Null is refused here, although the text
    // members accept it.
    if (const auto verified = body.find("email_verified"); verified != body.end()) {
        if (!verified->is_boolean())
            return badRequest(res, "\"email_verified\" must be true or false");
        user.emailVerified = verified->get<bool>();
    }
    m_context.signInUser.choose(std::move(user));
    http::sendJson(res, 200, {{"ok", true}});
}

void ControlService::signInRefusal(const httplib::Request& req, httplib::Response& res)
{
    const auto body = http::parseJson(req.body);
    if (body.is_discarded() || !body.is_object())
        return badRequest(res, "the body must be a JSON object");
    SignInRefusal refusal;
    const auto needConfirmation = body.find("needConfirmation");
    if (needConfirmation != body.end() && !needConfirmation->is_boolean())
        return badRequest(res, "\"needConfirmation\" must be true or false");
    refusal.needConfirmation = needConfirmation != body.end() && needConfirmation->get<bool>();
    if (!optionalText(body, "errorMessage", refusal.errorMessage) || (refusal.errorMessage && refusal.errorMessage->empty()))
        return badRequest(res, "\"errorMessage\" must be a non-empty string or null");
    // Equal values mean that both or neither were given: an empty object compares false with
    // false, and both members together compare true with true. Either way the call is refused, so
    // a refusal has exactly one form.
    if (refusal.needConfirmation == refusal.errorMessage.has_value())
        return badRequest(res, "give either \"needConfirmation\": true or an \"errorMessage\"");
    const auto times = body.find("times");
    if (times != body.end() && (!times->is_number_integer() || times->get<int>() < 0))
        return badRequest(res, "\"times\" must be 0 (until reset) or more");
    // An absent count keeps the default that SignInRefusal sets for itself.
    if (times != body.end())
        refusal.times = times->get<int>();
    m_context.signInRefusals.set(std::move(refusal));
    http::sendJson(res, 200, {{"ok", true}});
}

void ControlService::reset(const httplib::Request&, httplib::Response& res)
{
    // Failures, refusals and the chosen user have calls of their own for this, while the two holds
    // are set again with a zero delay and a zero count. Stored feedback and the realtime tree are
    // not touched.
    m_context.failures.clear();
    m_sync.holdLongPollAnswers(std::chrono::milliseconds(0), 0);
    m_sync.holdUploads({}, std::chrono::milliseconds(0), 0);
    m_context.signInRefusals.clear();
    m_context.signInUser.reset();
    http::sendJson(res, 200, {{"ok", true}});
}

void ControlService::feedback(const httplib::Request&, httplib::Response& res)
{
    http::sendJson(res, 200, m_feedback.list());
}

void ControlService::rtdb(const httplib::Request& req, httplib::Response& res)
{
    // An absent path parameter is parsed as empty text, so it passes through the same validation
    // as a given one.
    const auto path = RealtimeTree::parsePath(http::field(http::query(req), "path").value_or(""));
    if (!path)
        return badRequest(res, "invalid path");
    http::sendJson(res, 200, m_tree.read(*path));
}

} // namespace devcloud
