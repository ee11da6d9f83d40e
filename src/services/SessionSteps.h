#pragma once

#include <QString>

#include <functional>
#include <vector>

// The points inside a sign-in's and a sign-out's copies where the program may
// end with part of the work durable and part not: each one follows a write
// that has committed and comes before the next one. The next start finishes
// what was begun (see docs/sync-protocol.md, "Interrupted sign-ins and
// sign-outs").
//
// Tests end the program at one of them: a stop hook that answers true makes the
// code throw `SessionSteps::Ended` there; the outermost operation of the
// session (the synced open's handler, the sign-out) catches it and stops
// without a further write, as if the process had ended. The test then
// restarts: closes the stores and runs the start-up again. No hook is set
// outside tests, and then nothing here does anything.
enum class SessionStep {
    // Sign-in: the local file notes that a copy into the partition begins.
    SignInNoted,
    // Sign-in: the partition's file holds the copied records (and what was copied).
    SignInCopiedToPartition,
    // Sign-in: the local file no longer holds them; the partition's note of the copy is still there.
    SignInFinishedLocally,
    // Sign-out: the partition's records are copied back and the sign-out is noted
    // as under way in the local file; the hosted service still has the user.
    SignOutCopiedBack,
    // Sign-out: the hosted service signed the user out; the synced store is still
    // in use and the note of the sign-out is still in the local file.
    SignedOutAtService,
    // Finishing an interrupted sign-in at the next start: the local file took the
    // carried records back as copies and dropped its note; the partition's note
    // of the copy is still there.
    InterruptedCopyTakenBack,
    // A sign-out found under way at launch: the hosted service signed the user
    // out; the note of the sign-out is still in the local file.
    SignOutResumedAtService,
    // Account deletion: the service has the deletion; nothing of the sign-out
    // is written yet (the partition's file still marks the deletion).
    AccountDeletionSent,
    // Account deletion: the sign-out is noted in the local file and the mark is
    // cleared; the hosted service still has the user.
    AccountDeletionSignOutNoted,
};

class SessionSteps
{
public:
    using StopHook = std::function<bool(SessionStep)>;
    struct Ended
    {
        SessionStep step;
    };

    // Tests only; an empty hook removes it.
    static void setStopHook(StopHook hook);
    // Called by the code at each step: throws Ended when the hook says to stop there.
    static void reach(SessionStep step);

    // The steps of a sign-in's and a sign-out's copies (the later ones, of
    // finishing at a start and of an account deletion, are reached only there).
    static const std::vector<SessionStep>& all();
    static QString name(SessionStep step);
};
