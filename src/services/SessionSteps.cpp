/*
 * Holds one stop hook for the whole process and consults it at each step the session code reaches.
 * A hook that answers true turns reach into a throw of Ended, which carries the step; otherwise
 * reach returns and the caller goes on.
 */
#include "services/SessionSteps.h"

namespace {

SessionSteps::StopHook& hook()
{
    // Built on first use, so a hook can be set even during static initialisation. Nothing here
    // locks it.
    static SessionSteps::StopHook stop;
    return stop;
}

} // namespace

void SessionSteps::setStopHook(StopHook stop)
{
    hook() = std::move(stop);
}

void SessionSteps::reach(SessionStep step)
{
    // The hook is tested for being set before the call, since calling an empty std::function
    // throws std::bad_function_call.
    if (const auto& stop = hook(); stop && stop(step))
        throw Ended{step};
}

const std::vector<SessionStep>& SessionSteps::all()
{
    // Written out by hand in the order the steps occur; a new enumerator does not join it by
    // itself.
    static const std::vector<SessionStep> steps{SessionStep::SignInNoted, SessionStep::SignInCopiedToPartition,
                                                SessionStep::SignInFinishedLocally, SessionStep::SignOutCopiedBack,
                                                SessionStep::SignedOutAtService};
    return steps;
}

QString SessionSteps::name(SessionStep step)
{
    switch (step) {
    case SessionStep::SignInNoted:
        return QStringLiteral("SignInNoted");
    case SessionStep::SignInCopiedToPartition:
        return QStringLiteral("SignInCopiedToPartition");
    case SessionStep::SignInFinishedLocally:
        return QStringLiteral("SignInFinishedLocally");
    case SessionStep::SignOutCopiedBack:
        return QStringLiteral("SignOutCopiedBack");
    case SessionStep::SignedOutAtService:
        return QStringLiteral("SignedOutAtService");
    case SessionStep::InterruptedCopyTakenBack:
        return QStringLiteral("InterruptedCopyTakenBack");
    case SessionStep::SignOutResumedAtService:
        return QStringLiteral("SignOutResumedAtService");
    case SessionStep::AccountDeletionSent:
        return QStringLiteral("AccountDeletionSent");
    case SessionStep::AccountDeletionSignOutNoted:
        return QStringLiteral("AccountDeletionSignOutNoted");
    }
    // Reached only by a value outside the enumerators, which gets a null string.
    return {};
}
