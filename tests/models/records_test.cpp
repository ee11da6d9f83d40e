/*
 * Pins down the record classes that the store and the sync rely on: the order, number and storage
 * of their declared fields, the values of a new record, and access to settings by field name. The
 * schemas describe the fields, while the later tests use the records' members directly, so
 * together they check that description and data agree. A field added, removed or moved near the
 * front of a schema shows up here as a changed count or name.
 */
#include "models/Records.h"
#include "store/Store.h"

#include <gtest/gtest.h>

TEST(RecordsTest, FieldsAreDeclaredInOrderWithTheirStorage)
{
    struct Expect
    {
        const store::ObjectSchema& schema;
        int count;
        // Just the beginning of the order is compared; the count covers the rest.
        QStringList firstFields;
    };
    const std::vector<Expect> expected = {
        {QMTask::schema(), 23, {"_id", "card_id", "color", "completed_date", "due_date", "due_datetime"}},
        {QMProject::schema(), 7, {"_id", "firebase_key", "name", "oldId", "order_id", "partition_key"}},
        {QMCard::schema(), 7, {"_id", "firebase_key", "oldId", "name", "partition_key", "project_id"}},
        {QMInterval::schema(), 9, {"_id", "click_pause", "date", "firebase_key", "oldId", "partition_key"}},
        {QMSettings::schema(), 30, {"_id", "partition_key", "update_datetime", "isDarkTheme", "isPauseEnabled"}},
        {QMGoal::schema(), 7, {"_id", "oldId", "goal", "year", "is_sharing", "partition_key"}},
        {RepeatTask::schema(), 13, {"_id", "partition_key", "unit", "occurrences", "start_time", "end_time"}},
    };
    for (const auto& e : expected) {
        const auto& props = e.schema.properties();
        EXPECT_EQ(int(props.size()), e.count) << e.schema.className().toStdString();
        for (int i = 0; i < e.firstFields.size(); ++i)
            EXPECT_EQ(props[size_t(i)].name, e.firstFields[i]) << e.schema.className().toStdString();
        // Stops the test on a null key, since the next lines dereference it.
        ASSERT_NE(e.schema.primaryKey(), nullptr);
        EXPECT_EQ(e.schema.primaryKey()->name, "_id");
        EXPECT_TRUE(e.schema.primaryKey()->optional);
        // Not every class need have this field, so property() may give null. Where it exists, its
        // column is named "id", unlike the field.
        if (const auto* oldId = e.schema.property("oldId"))
            EXPECT_EQ(oldId->column, "id");
        EXPECT_FALSE(e.schema.property("partition_key")->optional);
    }
    EXPECT_EQ(QMTask::schema().property("is_done")->type, store::FieldType::Bool);
    EXPECT_TRUE(QMTask::schema().property("is_done")->optional);
    EXPECT_FALSE(QMTask::schema().property("enable_reminder")->optional);
    EXPECT_EQ(RepeatTask::schema().property("days_of_month")->type, store::FieldType::IntList);
}

TEST(RecordsTest, NewRecordsHoldTheDefaults)
{
    QMTask task;
    EXPECT_FALSE(task._id.has_value());
    EXPECT_FALSE(task.is_done.has_value());
    EXPECT_TRUE(task.partition_key.isEmpty());
    EXPECT_EQ(task.order_id_listview, 0);
    EXPECT_FALSE(task.enable_reminder);

    RepeatTask one;
    RepeatTask two;
    // Lists must belong to their own record and field: the append may show neither in the second
    // record nor in the other list of the first.
    one.days_of_week.append(1);
    EXPECT_TRUE(two.days_of_week.isEmpty());
    EXPECT_TRUE(one.days_of_month.isEmpty());
}

TEST(RecordsTest, SettingsBoolsByFieldName)
{
    QMSettings s;
    EXPECT_FALSE(s.boolValue("hide_task_completed").has_value());
    EXPECT_TRUE(s.setBoolValue("hide_task_completed", true));
    EXPECT_EQ(s.boolValue("hide_task_completed"), true);
    // Reading the member directly shows that access by name works on the same value and not on a
    // copy.
    EXPECT_EQ(s.hide_task_completed, true);
    // The field is given a value first, so that the empty result below comes from its type and not
    // from its being unset.
    s.work_interval = 25;
    EXPECT_FALSE(s.boolValue("work_interval").has_value()) << "not a Bool field";
    EXPECT_FALSE(s.setBoolValue("work_interval", true));
    EXPECT_FALSE(s.setBoolValue("noSuchField", true));
    EXPECT_FALSE(s.boolValue("noSuchField").has_value());
}
