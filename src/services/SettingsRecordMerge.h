#pragma once

namespace store {
class Store;
}

// A store keeps one settings record. Two computers that sign one user in at
// the same time may each put one into the partition; both then reach the same
// single record on their own: the one with the lowest `_id` (none counting
// lowest) stays, takes the values of the record saved last (each field that
// record leaves absent from the next latest), and the others are deleted.
class SettingsRecordMerge
{
public:
    // Inside the caller's write; answers whether there was more than one.
    static bool keepOne(store::Store& store);
};
