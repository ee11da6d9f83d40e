/*
 * Gives each test a store opened on test.realm in its own temporary directory and closed in
 * TearDown, with helpers for further configurations and for running events.
 */
#pragma once

#include "models/Records.h"
#include "store/Store.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A store file of every record class in a fresh temporary directory.
class StoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = store::Store::open(configuration("test.realm"));
    }

    void TearDown() override
    {
        // Null when the directory check ended SetUp early, since gtest still runs TearDown then.
        if (store)
            store->close();
    }

    store::StoreConfiguration configuration(const QString& name, std::uint64_t version = 2) const
    {
        store::StoreConfiguration c;
        c.path = dir.filePath(name);
        c.schemaVersion = version;
        c.schema = models::allRecordSchemas();
        return c;
    }

    template <class F>
    static bool waitFor(F&& condition, int timeoutMs = 1000)
    {
        return waitUntil(std::forward<F>(condition), timeoutMs);
    }

    static void drainEvents()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Declared before the store, so the directory is removed only after this reference is
    // released.
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
};
