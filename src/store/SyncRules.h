#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// When a field was set and by which client: the service's order of changes.
// A later time wins; of two equal times, the greater client id (byte by byte).
struct ChangeStamp
{
    std::int64_t time = 0;
    std::string_view client;

    auto operator<=>(const ChangeStamp&) const = default;
};

// A change of one record made here that the service may not have merged into
// what it sends yet: queued, or acknowledged while the downloads have not
// reached its version.
struct PendingChange
{
    bool deletion = false;
    std::vector<std::size_t> fields; // of an edit, by declaration order
    std::int64_t time = 0;
};

// What applies over what on this side of the sync (the service merges by the
// same order, docs/sync-protocol.md "Conflicts"). SyncSession follows these
// rules; they live here so they can be read, and tested, in one place.
class SyncRules
{
public:
    // The time a local commit stamps its changes with (a hybrid logical
    // clock): the clock's, but always later than the previous commit's and
    // than the latest stamp received from the service. So a clock set back
    // never makes the service take a newer change for an older one, each
    // commit of this client has a stamp of its own, and an edit made after
    // seeing another computer's edit wins over it, even when that computer's
    // clock ran ahead.
    static std::int64_t changeTime(std::int64_t clock, std::int64_t previous, std::int64_t received);

    // No stamp is taken as more than a minute ahead of the clock that receives
    // it: the service brings a change stamped later down to its clock plus
    // this when the change arrives, and a computer takes a downloaded stamp as
    // `received` no later than its own clock plus this. So one clock run ahead
    // (by years, say) decides a field for a minute at most, and does not drag
    // every other computer's clock along. A computer's own stamps are not
    // limited here: it has no other clock to tell that its own is wrong.
    static constexpr std::int64_t kMostAheadMs = 60'000;
    static constexpr std::int64_t receivedTime(std::int64_t stamp, std::int64_t clock)
    {
        return stamp < clock + kMostAheadMs ? stamp : clock + kMostAheadMs;
    }

    // The local changes a download must not undo are kept pending from their
    // commit: edits and deletions. A record added is not (no download holds it
    // before the service has it). A pending change stays pending until the
    // downloads reach the version of the service's answer that acknowledged
    // its upload; a page that reaches it holds it already (merged, perhaps at
    // a stamp the service brought down), and applies over it as downloaded.
    enum class LocalChange { Added, Edited, Deleted };
    static constexpr bool keptPending(LocalChange change) { return change != LocalChange::Added; }

    // A downloaded deletion always applies: deletes win, also over a local
    // edit still pending (the service drops that edit).
    static constexpr bool downloadedDeletionApplies() { return true; }

    // A downloaded record (the service's merged state) applies field by field:
    // over a record with a local deletion pending it does not apply at all (the
    // service will delete it); a field a pending local edit set keeps its local
    // value unless the service's value is stamped at least as late as that edit
    // (then the service's value already is the edit, or the later one that beat
    // it). Every other field takes the service's value.
    struct Outcome
    {
        bool apply = true;
        std::vector<std::size_t> keepLocal; // fields that keep their local value
    };
    template <class StampOf>
    static Outcome downloadedRecord(const std::vector<PendingChange>& pending, std::string_view ownClient,
                                    StampOf&& serviceStampOf)
    {
        Outcome outcome;
        for (const PendingChange& change : pending) {
            if (change.deletion)
                return {false, {}};
        }
        for (const PendingChange& change : pending) {
            for (std::size_t field : change.fields) {
                if (serviceStampOf(field) < ChangeStamp{change.time, ownClient} && !contains(outcome.keepLocal, field))
                    outcome.keepLocal.push_back(field);
            }
        }
        return outcome;
    }

private:
    static bool contains(const std::vector<std::size_t>& fields, std::size_t field);
};

} // namespace store
