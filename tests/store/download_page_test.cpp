// What the sync client reads from the service and stores in bulk: the JSON
// reader, download pages read in place, records stored many per statement, and
// a first download without the reading indexes.
#include "IndexNames.h"
#include "store/DownloadPage.h"
#include "store/JsonReader.h"
#include "support/StoreFixture.h"

#include <sqlite3.h>

using store::DownloadPage;
using store::FieldInput;
using store::JsonReader;
using store::ObjectId;
using store::StoreError;

namespace {

// The view points into the given string, which must stay alive and unchanged as long as the view
// is used.
std::string_view view(const std::string& text)
{
    return text;
}

// Reads one whole JSON value, as a download page is read.
void readWhole(const std::string& text)
{
    JsonReader reader(text);
    reader.skipValue();
    // Without this a complete value followed by other text, such as "{} x", would pass as one
    // value.
    reader.expectEnd();
}

TEST(JsonReaderTest, ReadsEscapesNumbersAndUtf8AsJsonHasThem)
{
    // In a raw string the backslashes reach the reader as they stand, so it has to decode the
    // escapes itself. The ü is given directly as UTF-8 and must pass through unchanged.
    const std::string text = R"({"s": "q\"b\\s\/\b\f\n\r\t\u00e9\ud83d\ude00 ü", "plain": "abc",)"
                             R"( "n": [0, -7, 9007199254740993, 12345678901234567890, 2.5, -1e3]})";
    JsonReader reader(text);
    std::string scratch;
    std::string_view name;
    reader.beginObject();
    ASSERT_TRUE(reader.nextMember(name, scratch));
    EXPECT_EQ(name, "s");
    // The two surrogate escapes form one character: 0x10000 + 0x3D * 0x400 + 0x200 is U+1F600, the
    // four bytes F0 9F 98 80. Names and values share the scratch string, so each result is
    // compared before scratch is handed on again.
    EXPECT_EQ(reader.readString(scratch), "q\"b\\s/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80 \xC3\xBC");
    ASSERT_TRUE(reader.nextMember(name, scratch));
    const std::string_view plain = reader.readString(scratch);
    EXPECT_EQ(plain, "abc");
    // A string without escapes must be a view into the input itself and not into scratch, so the
    // address is compared with the bounds of the text.
    EXPECT_TRUE(plain.data() > text.data() && plain.data() < text.data() + text.size()) << "read in place";
    ASSERT_TRUE(reader.nextMember(name, scratch));
    reader.beginArray();
    std::vector<JsonReader::Number> numbers;
    while (reader.nextElement())
        numbers.push_back(reader.readNumber());
    // The list was read to its end above, so the reader is back in the object, which has no
    // further member.
    EXPECT_FALSE(reader.nextMember(name, scratch));
    reader.expectEnd();
    ASSERT_EQ(numbers.size(), 6u);
    EXPECT_TRUE(numbers[0].whole && numbers[0].integer == 0);
    EXPECT_TRUE(numbers[1].whole && numbers[1].integer == -7);
    // This is 2^53 + 1, which a double cannot hold, so equality shows that the number never went
    // through one.
    EXPECT_TRUE(numbers[2].whole && numbers[2].integer == 9007199254740993);
    EXPECT_FALSE(numbers[3].whole) << "beyond 64 bits it is a real";
    EXPECT_DOUBLE_EQ(numbers[3].real, 12345678901234567890.0);
    EXPECT_FALSE(numbers[4].whole);
    EXPECT_DOUBLE_EQ(numbers[4].real, 2.5);
    EXPECT_DOUBLE_EQ(numbers[5].real, -1000.0);
}

TEST(JsonReaderTest, RefusesWhatIsNotJson)
{
    // Each text breaks one rule. Among the byte cases, C0 AF spells a slash in two bytes where one
    // is due, ED A0 80 encodes the surrogate U+D800, and E2 82 is a three-byte character without
    // its last byte.
    const std::vector<std::pair<const char*, std::string>> bad{
        {"trailing comma in an object", R"({"a":1,})"},
        {"trailing comma in a list", "[1,]"},
        {"missing comma", "[1 2]"},
        {"missing colon", R"({"a" 1})"},
        {"leading zero", "[01]"},
        {"bare minus", "-"},
        {"fraction without digits", "1."},
        {"exponent without digits", "1e"},
        {"cut literal", "tru"},
        {"unterminated string", R"("abc)"},
        {"control character in a string", "\"a\x01\""},
        {"bad escape", R"("\x41")"},
        {"lone high surrogate", R"("\ud800")"},
        {"lone low surrogate", R"("\udc00")"},
        {"byte that is no UTF-8", "\"\xFF\""},
        {"overlong UTF-8", "\"\xC0\xAF\""},
        {"encoded surrogate", "\"\xED\xA0\x80\""},
        {"cut UTF-8", "\"\xE2\x82\""},
        {"text after the value", "{} x"},
        {"nothing", ""},
        {"nested too deeply", std::string(JsonReader::kMaxDepth + 1, '[') + std::string(JsonReader::kMaxDepth + 1, ']')},
    };
    for (const auto& [what, text] : bad) {
        SCOPED_TRACE(what);
        // The exception is caught by hand because its kind and wording are checked too, which
        // EXPECT_THROW alone would not do.
        try {
            readWhole(text);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Sync);
            EXPECT_TRUE(e.description().startsWith("Malformed JSON at byte")) << e.description().toStdString();
        }
    }
    // The other side of the limit: exactly kMaxDepth nested lists are still read, one more is
    // refused above.
    EXPECT_NO_THROW(readWhole(std::string(JsonReader::kMaxDepth, '[') + std::string(JsonReader::kMaxDepth, ']')));
}

// Fixed ids of 24 hex digits, so that page texts and expected summaries can be spelled out with
// the same keys.
const std::string kId1 = "65a1b2c3d4e5f6a7b8c9d0e1";
const std::string kId2 = "65a1b2c3d4e5f6a7b8c9d0e2";
const std::string kId3 = "65a1b2c3d4e5f6a7b8c9d0e3";

DownloadPage read(const std::string& text)
{
    // The byte array is a temporary that ends with this call. The views that summary reads
    // afterwards hold only if the page keeps the bytes they point to.
    return DownloadPage::read(QByteArray::fromStdString(text), models::allRecordSchemas());
}

// A page's changes as text: class, deletion or the fields given, in order.
QStringList summary(const DownloadPage& page)
{
    QStringList out;
    for (const auto& change : page.changes()) {
        // A deletion has only a key, so it is written out before any fields are asked for.
        if (change.deletion) {
            out << change.schema->className() + " delete " + change.key.debugText();
            continue;
        }
        const auto fields = page.fields(change);
        const auto& properties = change.schema->properties();
        // One change may stand for a run of several records of the same class, and each record
        // gets its own line.
        for (std::size_t r = 0; r < change.records; ++r) {
            QStringList given;
            for (std::size_t i = 0; i < properties.size(); ++i) {
                // The fields of a run lie record after record, each as wide as the class has
                // properties. With 3 properties, property 2 of record 1 is at 1 * 3 + 2 = 5.
                const FieldInput& f = fields[r * properties.size() + i];
                QString text;
                // A field that was not given holds monostate and leaves the text empty, which
                // drops it from the line. An empty string that was given still shows as a pair of
                // quotes, and a kind not listed here shows as a question mark.
                if (const auto* s = std::get_if<std::string_view>(&f))
                    text = "\"" + QString::fromUtf8(s->data(), qsizetype(s->size())) + "\"";
                else if (const auto* n = std::get_if<std::int64_t>(&f))
                    text = QString::number(*n);
                else if (const auto* id = std::get_if<ObjectId>(&f))
                    text = id->toString();
                else if (const auto* list = std::get_if<std::span<const std::int64_t>>(&f))
                    text = QString("list of %1").arg(list->size());
                else if (!std::holds_alternative<std::monostate>(f))
                    text = "?";
                if (!text.isEmpty())
                    given << properties[i].name + "=" + text;
            }
            out << change.schema->className() + " " + given.join(" ");
        }
    }
    return out;
}

// The service's order (version and more first, shapes before the changes, the
// values after their class and shape) and any other order read alike; escaped
// texts outlive the reading.
TEST(DownloadPageTest, MembersInAnyOrderGiveTheSameRecords)
{
    // The first change carries a version of its own, 7, which must not be taken for the page's
    // version, 9. One record comes as values under a shape, the next as an object with names.
    const std::string inOrder = R"({"version":9,"more":true,"shapes":[["_id","name","order_id"]],"changes":[)"
                                R"({"version":7,"class":"QMProject","op":"upsert","time":1,"key":")" + kId1
        + R"(","shape":0,"values":[")" + kId1 + R"(","Caf\u00e9 \"A\"",3]},)"
          R"({"class":"QMProject","op":"upsert","key":")" + kId2 + R"(","record":{"_id":")" + kId2
        + R"(","update_datetime":1765700000123}},)"
          R"({"class":"QMProject","op":"delete","key":")" + kId3 + R"("},)"
          R"({"class":"RepeatTask","op":"upsert","key":")" + kId3 + R"(","record":{"_id":")" + kId3
        + R"(","days_of_week":[1,3,5]}}]})";
    // The same changes turned round: the values come before the number of their shape, and the
    // shapes after all changes, so the values can get their field names only once the rest of the
    // page is known.
    const std::string shuffled = R"({"changes":[)"
                                 R"({"values":[")" + kId1 + R"(","Caf\u00e9 \"A\"",3],"shape":0,"key":")" + kId1
        + R"(","op":"upsert","class":"QMProject"},)"
          R"({"record":{"update_datetime":1765700000123,"_id":")" + kId2 + R"("},"key":")" + kId2
        + R"(","class":"QMProject","op":"upsert"},)"
          R"({"key":")" + kId3 + R"(","op":"delete","class":"QMProject"},)"
          R"({"record":{"days_of_week":[1,3,5],"_id":")" + kId3 + R"("},"op":"upsert","class":"RepeatTask","key":")" + kId3
        + R"("}],"shapes":[["_id","name","order_id"]],"more":true,"version":9})";
    // Fields appear in the order of the class's properties, since summary walks the schema, and
    // not in the order of the JSON members.
    const QStringList expected{
        "QMProject _id=" + QString::fromStdString(kId1) + " name=\"Café \"A\"\" order_id=3",
        "QMProject _id=" + QString::fromStdString(kId2) + " update_datetime=1765700000123",
        "QMProject delete " + QString::fromStdString(kId3),
        "RepeatTask _id=" + QString::fromStdString(kId3) + " days_of_week=list of 3",
    };
    for (const std::string& text : {inOrder, shuffled}) {
        const DownloadPage page = read(text);
        EXPECT_EQ(page.version(), 9);
        EXPECT_TRUE(page.more());
        // This counts single changes, four here, whereas changes() below counts runs: two upserts
        // of QMProject together, one deletion and one RepeatTask.
        EXPECT_EQ(page.received(), 4u);
        EXPECT_EQ(summary(page), expected);
        EXPECT_EQ(page.changes().size(), 3u) << "the two upserts of one class make one run";
        EXPECT_TRUE(page.skipped().isEmpty());
    }
    // The next page is asked for from the version of this one, and only if more is true: the last
    // page below has a version too, yet gives nothing.
    EXPECT_EQ(DownloadPage::nextPageSince(QByteArray::fromStdString(inOrder)), 9);
    EXPECT_EQ(DownloadPage::nextPageSince(QByteArray::fromStdString(shuffled)), std::nullopt) << "left to the whole read";
    EXPECT_EQ(DownloadPage::nextPageSince(R"({"version":9,"more":false,"changes":[]})"), std::nullopt);
}

// A change that does not fit its class is left out with its reason; the
// changes beside it still count.
TEST(DownloadPageTest, ChangesThatDoNotFitTheirClassAreLeftOutWithTheirReason)
{
    // This change follows the misfit in each page, so it is read correctly only if the reader has
    // passed the misfit to its very end.
    const std::string good = R"({"class":"QMProject","op":"upsert","key":")" + kId1 + R"(","shape":0,"values":[")" + kId1 + R"(","Kept"]})";
    // The page below has two shapes: shape 0 names two fields, so one or three values do not match
    // it, shape 1 names the unknown field, and shape 5 does not exist. The number
    // 10000000000000000 fits 64 bits but lies beyond 2^53 = 9007199254740992, the limit for an Int
    // field.
    const std::vector<std::tuple<const char*, std::string, const char*>> misfits{
        {"unknown class", R"({"class":"QMSecret","op":"upsert","key":null,"record":{}})", "unknown class 'QMSecret'"},
        {"field of no class", R"({"class":"QMProject","op":"upsert","key":null,"record":{"extra":1}})", "'extra' is not a field of QMProject"},
        {"shape naming no field", R"({"class":"QMProject","op":"upsert","key":null,"shape":1,"values":[1]})", "'nope' is not a field of QMProject"},
        {"text for an Int", R"({"class":"QMProject","op":"upsert","key":null,"record":{"order_id":"7"}})", "The value of 'order_id' is not a int"},
        {"fraction for an Int", R"({"class":"QMProject","op":"upsert","key":null,"record":{"order_id":1.5}})", "The value of 'order_id' is not a int"},
        {"Int beyond 2^53", R"({"class":"QMProject","op":"upsert","key":null,"record":{"order_id":10000000000000000}})", "The value of 'order_id' is not a int"},
        {"text in a list of Int", R"({"class":"RepeatTask","op":"upsert","key":null,"record":{"days_of_week":[1,"2"]}})", "The value of 'days_of_week' is not a list<int>"},
        {"key that is no object id", R"({"class":"QMProject","op":"delete","key":"xyz"})", "The value of '_id' is not a objectId"},
        {"too many values", R"({"class":"QMProject","op":"upsert","key":null,"shape":0,"values":[null,"a","b"]})", "do not match its fields"},
        {"too few values", R"({"class":"QMProject","op":"upsert","key":null,"shape":0,"values":[null]})", "do not match its fields"},
        {"shape of no page", R"({"class":"QMProject","op":"upsert","key":null,"shape":5,"values":[]})", "a record without its values"},
        {"no values", R"({"class":"QMProject","op":"upsert","key":null})", "a record without its values"},
        {"unknown op", R"({"class":"QMProject","op":"merge","key":null,"record":{}})", "unknown change"},
        {"not an object", "7", "not an object"},
    };
    for (const auto& [what, misfit, reason] : misfits) {
        SCOPED_TRACE(what);
        const DownloadPage page = read(R"({"version":3,"more":false,"shapes":[["_id","name"],["nope"]],"changes":[)" + misfit
                                       + "," + good + "]}");
        // A change that was left out still counts as received.
        EXPECT_EQ(page.received(), 2u);
        // This has to stop the test on failure, as first() below needs an entry in the list.
        ASSERT_EQ(page.skipped().size(), 1);
        EXPECT_TRUE(page.skipped().first().startsWith("Sync error: skipped")) << page.skipped().first().toStdString();
        EXPECT_TRUE(page.skipped().first().contains(reason)) << page.skipped().first().toStdString();
        EXPECT_EQ(summary(page), QStringList{"QMProject _id=" + QString::fromStdString(kId1) + " name=\"Kept\""});
    }
}

TEST(DownloadPageTest, APageThatIsNotOneIsRefusedWhole)
{
    // Faults in the frame of the page refuse all of it. A shape that is no list of names belongs
    // here, while a shape naming an unknown field, as in the test above, costs only the change
    // that uses it.
    const std::vector<std::pair<const char*, const char*>> bad{
        {"no JSON", R"({"version":1,"changes":[)"},
        {"no version", R"({"changes":[]})"},
        {"a version that is no whole number", R"({"version":1.5,"changes":[]})"},
        {"no changes", R"({"version":1})"},
        {"changes that are no list", R"({"version":1,"changes":{}})"},
        {"shapes that are no lists of names", R"({"version":1,"shapes":[[1]],"changes":[]})"},
    };
    for (const auto& [what, text] : bad) {
        SCOPED_TRACE(what);
        try {
            read(text);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Sync);
            EXPECT_TRUE(e.description().startsWith("The sync service sent a malformed list of changes"))
                << e.description().toStdString();
        }
    }
}

using BulkStoreTest = StoreFixture;

// Records given in bulk: many per statement, and each one whose key is taken,
// already stored or earlier in the same bulk, changes the stored record.
TEST_F(BulkStoreTest, RecordsInBulkAddOrChangeByKey)
{
    QMProject stored;
    stored._id = ObjectId::generate();
    stored.name = "Old name";
    store->write([&] { store->add(stored); });

    const auto& schema = QMProject::schema();
    const std::size_t width = schema.properties().size();
    // The position of a property is its distance from the start of the property array, so the name
    // must be one the class has.
    const auto index = [&](const char* name) { return size_t(schema.property(name) - schema.properties().data()); };
    std::vector<ObjectId> ids;
    std::vector<std::string> names;
    for (int n = 0; n < 70; ++n) {
        // Record 40 takes the key already in the store and record 65 repeats the key of record 5,
        // which is in the list by then. The other keys are new.
        ids.push_back(n == 40 ? *stored._id : n == 65 ? ids[5] : ObjectId::generate());
        names.push_back("Project " + std::to_string(n));
    }
    std::vector<FieldInput> fields(ids.size() * width);
    // The views are taken only now that names is complete. While it was still growing, a
    // reallocation could have moved the strings away from under them.
    for (std::size_t n = 0; n < ids.size(); ++n) {
        fields[n * width + index("_id")] = ids[n];
        fields[n * width + index("name")] = view(names[n]);
        fields[n * width + index("order_id")] = std::int64_t(n);
    }
    int told = 0;
    auto projects = store->objects<QMProject>();
    auto token = projects.observe([&](const store::ObservedChange&, const store::Results<QMProject>&) { ++told; });
    // The first call comes without any change. Waiting for it here lets the second one be put down
    // to the bulk.
    waitFor([&] { return told == 1; });
    store->writeFromRemote([&] { store->putFields(schema, fields); });

    // The 70 records have 69 different keys, and the record stored beforehand is one of those 69.
    EXPECT_EQ(store->objects<QMProject>().size(), 69) << "one record came twice";
    const auto nameOf = [&](const ObjectId& id) { return store->objects<QMProject>().filter("_id == %@", {id}).first()->name; };
    EXPECT_EQ(nameOf(*stored._id), "Project 40");
    EXPECT_EQ(nameOf(ids[5]), "Project 65") << "the later of the two";
    EXPECT_EQ(nameOf(ids[69]), "Project 69");
    EXPECT_TRUE(waitFor([&] { return told == 2; })) << "observers hear of a bulk like of any write";

    std::vector<FieldInput> wrongKind(width);
    wrongKind[index("order_id")] = std::string_view("seven");
    EXPECT_THROW(store->writeFromRemote([&] { store->putFields(schema, wrongKind); }), StoreError);
    // One field more than a record holds is no whole number of records, so the bulk is refused.
    std::vector<FieldInput> partial(width + 1);
    EXPECT_THROW(store->writeFromRemote([&] { store->putFields(schema, partial); }), StoreError);
    // Neither refused write left a record behind.
    EXPECT_EQ(store->objects<QMProject>().size(), 69);
}


// Without the reading indexes only the primary keys' stay, so that a record
// given twice is still found; they come back when built again, or when the
// file is next opened (the program was stopped before).
TEST_F(BulkStoreTest, ReadingIndexesComeBackWhenBuiltOrAtTheNextOpening)
{
    const QString path = store->path();
    const QStringList all = indexNamesOf(path);
    store->dropReadingIndexes();
    const QStringList kept = indexNamesOf(path);
    // With an empty list the loop below would check nothing and pass.
    EXPECT_FALSE(kept.isEmpty());
    for (const QString& name : kept)
        EXPECT_TRUE(name.endsWith("__primary_key")) << name.toStdString();
    EXPECT_LT(kept.size(), all.size());

    QMProject p;
    p._id = ObjectId::generate();
    store->write([&] { store->add(p); });
    // The same record is added a second time while the reading indexes are gone, which the
    // remaining primary key index has to refuse.
    EXPECT_THROW(store->write([&] { store->add(p); }), StoreError) << "keys stay unique";
    store->restoreIndexes();
    EXPECT_EQ(indexNamesOf(path), all);

    // Dropped again, but this time not restored before closing, so that only the opening can bring
    // the indexes back.
    store->dropReadingIndexes();
    store->close();
    store = store::Store::open(configuration("test.realm"));
    EXPECT_EQ(indexNamesOf(path), all);
}

} // namespace
