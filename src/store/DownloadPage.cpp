/*
 * Parses one page of changes from the sync service's JSON into typed fields. read() takes over the
 * text and runs a Reader across it, which goes back by saved offset to parts that came before what
 * is needed to understand them. Broken JSON or a fault in the page's frame throws and refuses the
 * page, while a change that does not fit its class is left out with a line in m_skipped. Accepted
 * upserts lie side by side in m_fields, one slot for each property of their class, with one stamp
 * each in m_stamps. Texts without escapes remain views into the page's own text.
 */
#include "store/DownloadPage.h"

#include "store/JsonReader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace store {

namespace {

// What a change that does not fit its class is left out for.
struct Misfit
{
    QString reason;
};

Misfit notOfType(const Property& p)
{
    return {QString("The value of '%1' is not a %2").arg(p.name, fieldTypeName(p.type))};
}

Misfit notAField(const ObjectSchema& schema, std::string_view name)
{
    // Both arguments go into one arg() call, which replaces the markers together, so a received
    // name that itself contains "%2" is shown as it is.
    return {QString("'%1' is not a field of %2").arg(QString::fromUtf8(name.data(), qsizetype(name.size())), schema.className())};
}

// Whole numbers that every client reads back exactly (doubles hold integers up to 2^53).
std::optional<std::int64_t> wholeNumber(const JsonReader::Number& n)
{
    constexpr double kLimit = 9007199254740992.0;
    if (n.whole)
        return std::abs(double(n.integer)) <= kLimit ? std::optional(n.integer) : std::nullopt;
    // A number not marked whole still passes when it has no fraction: 5.0 gives 5 and 2.5 gives
    // nothing. NaN fails the first test and infinity the second, so the conversion below has a
    // defined result.
    if (std::floor(n.real) != n.real || std::abs(n.real) > kLimit)
        return std::nullopt;
    return std::int64_t(n.real);
}

} // namespace

// Holds what is needed only while parsing: the position in the text, the shapes and the lookups
// made from them. Results go straight into the page, so whatever a refused change has put there
// must be taken out again.
class DownloadPage::Reader
{
public:
    Reader(DownloadPage& page, const std::vector<const ObjectSchema*>& schemas)
        : m_page(page), m_schemas(schemas), m_in(std::string_view(page.m_text.constData(), size_t(page.m_text.size())))
    {
    }

    // Members may come in any order. The version and the list of changes are required, "more" and
    // "history" fall back to their defaults when they have another type, and unknown members are
    // passed over.
    void readPage()
    {
        std::optional<std::int64_t> version;
        std::optional<std::size_t> changesAt;
        bool changesSeen = false, shapesSeen = false;
        std::string_view name;
        m_in.beginObject();
        while (m_in.nextMember(name, m_scratch)) {
            if (name == "version") {
                if (m_in.peek() != JsonReader::Kind::Number)
                    throw malformed("its version is not a number");
                version = wholeNumber(m_in.readNumber());
                if (!version)
                    throw malformed("its version is not a whole number");
            } else if (name == "more") {
                // The comma form, used throughout this class, consumes a value of the wrong type
                // before giving the default. Without the skip the reader would still stand at that
                // value when the next member is asked for.
                m_page.m_more = m_in.peek() == JsonReader::Kind::Bool ? m_in.readBool() : (m_in.skipValue(), false);
            } else if (name == "history") {
                if (m_in.peek() == JsonReader::Kind::String) {
                    const std::string_view id = m_in.readString(m_scratch);
                    m_page.m_history = QString::fromUtf8(id.data(), qsizetype(id.size()));
                } else {
                    m_in.skipValue();
                }
            } else if (name == "shapes") {
                readShapes();
                shapesSeen = true;
            } else if (name == "changes") {
                if (m_in.peek() != JsonReader::Kind::Array)
                    throw malformed("its changes are not a list");
                changesSeen = true;
                // Compact records name their fields in the shapes: read them first.
                if (shapesSeen) {
                    readChanges();
                } else {
                    changesAt = m_in.offset();
                    m_in.skipValue();
                }
            } else {
                m_in.skipValue();
            }
        }
        m_in.expectEnd();
        if (!version || !changesSeen)
            throw malformed("it lacks its version or its changes");
        m_page.m_version = *version;
        // By now the shapes are known, if the page has any. In a page without shapes, records
        // given whole are still read here, while compact ones are left out for lack of values.
        if (changesAt)
            m_in.revisit(*changesAt, [&] { readChanges(); });
    }

    // Returns the error for the caller to throw. read() recognises these errors by the first words
    // of the text, so the two must be changed together.
    static StoreError malformed(const QString& why)
    {
        return StoreError(StoreError::Kind::Sync, "The sync service sent a malformed list of changes: " + why);
    }

private:
    void readShapes()
    {
        if (m_in.peek() != JsonReader::Kind::Array)
            throw malformed("its shapes are not a list");
        m_in.beginArray();
        while (m_in.nextElement()) {
            if (m_in.peek() != JsonReader::Kind::Array)
                throw malformed("a shape is not a list of names");
            // A shape is known by its position in this list. Its names are not checked here,
            // because a shape belongs to no class until a change uses it with one.
            auto& names = m_shapes.emplace_back();
            m_in.beginArray();
            while (m_in.nextElement()) {
                if (m_in.peek() != JsonReader::Kind::String)
                    throw malformed("a shape is not a list of names");
                names.emplace_back(m_in.readString(m_scratch));
            }
        }
    }

    void readChanges()
    {
        m_in.beginArray();
        while (m_in.nextElement()) {
            // Counts every element of the list, including those left out later, so this can exceed
            // the number of records kept.
            ++m_page.m_received;
            readChange();
        }
    }

    // One change; its members may come in any order.
    void readChange()
    {
        if (m_in.peek() != JsonReader::Kind::Object) {
            m_in.skipValue();
            m_page.m_skipped << "Sync error: skipped a change that is not an object";
            return;
        }
        const ObjectSchema* schema = nullptr;
        std::string className; // when it names no class
        std::string op;
        std::optional<std::size_t> keyAt, valuesAt, recordAt, timesAt;
        std::optional<std::int64_t> shape;
        ChangeStamp stamp;
        // Where this change's fields begin. Every way of leaving the change out cuts m_fields back
        // to this length, so that it holds the fields of accepted records only.
        const std::size_t first = m_page.m_fields.size();
        std::optional<Misfit> misfit;
        bool valuesRead = false, recordRead = false;

        std::string_view name;
        m_in.beginObject();
        while (m_in.nextMember(name, m_scratch)) {
            if (name == "class") {
                const std::string_view text = m_in.peek() == JsonReader::Kind::String ? m_in.readString(m_scratch)
                                                                                      : (m_in.skipValue(), std::string_view());
                schema = schemaNamed(text);
                // Copied into a string because the view may lie in m_scratch, which the next name
                // or text read can overwrite.
                if (!schema)
                    className = text;
            } else if (name == "op") {
                op = m_in.peek() == JsonReader::Kind::String ? std::string(m_in.readString(m_scratch))
                                                             : (m_in.skipValue(), std::string());
            } else if (name == "key") {
                // The type of the key is that of the class's primary key, and the class may come
                // later, so only the place is noted.
                keyAt = m_in.offset();
                m_in.skipValue();
            } else if (name == "time") {
                // A time that is missing, is no number or is not whole counts as 0.
                stamp.time = m_in.peek() == JsonReader::Kind::Number ? wholeNumber(m_in.readNumber()).value_or(0)
                                                                     : (m_in.skipValue(), 0);
            } else if (name == "client") {
                stamp.client = m_in.peek() == JsonReader::Kind::String ? keep(m_in.readString(m_scratch))
                                                                       : (m_in.skipValue(), std::string_view());
            } else if (name == "times") {
                timesAt = m_in.offset();
                m_in.skipValue();
            } else if (name == "shape") {
                shape = m_in.peek() == JsonReader::Kind::Number ? wholeNumber(m_in.readNumber())
                                                                : (m_in.skipValue(), std::nullopt);
            } else if (name == "values") {
                // Read in place when the class and the shape came first (as the service sends them).
                if (recordRead || m_in.peek() != JsonReader::Kind::Array) {
                    m_in.skipValue();
                } else if (schema && shape) {
                    startFields(*schema, first);
                    misfit = readValues(*schema, *shape, first);
                    valuesRead = true;
                } else {
                    valuesAt = m_in.offset();
                    m_in.skipValue();
                }
            } else if (name == "record") {
                // Anything but an object leaves the compact form to count.
                if (m_in.peek() != JsonReader::Kind::Object) {
                    m_in.skipValue();
                } else if (schema) {
                    startFields(*schema, first);
                    misfit = readRecord(*schema, first);
                    recordRead = true;
                } else {
                    recordAt = m_in.offset();
                    m_in.skipValue();
                }
            } else {
                m_in.skipValue();
            }
        }

        // Done before any check, so the time of a change that is then left out, or of a deletion,
        // counts toward the latest time as well.
        m_page.m_latestTime = std::max(m_page.m_latestTime, stamp.time);
        if (!schema || !schema->primaryKey()) {
            m_page.m_fields.resize(first);
            m_page.m_skipped << "Sync error: skipped a change of the unknown class '"
                    + QString::fromUtf8(className.data(), qsizetype(className.size())) + "'";
            return;
        }
        // Drops the fields read so far and notes why. Nothing else needs undoing, because stamps
        // and changes are added to the page only after the last check.
        const auto leaveOut = [&](const Misfit& why) {
            m_page.m_fields.resize(first);
            m_page.m_skipped << "Sync error: skipped a malformed " + schema->className() + " change: " + why.reason;
        };
        Change change;
        change.schema = schema;
        const Property& pk = *schema->primaryKey();
        if (keyAt) {
            FieldInput key;
            std::optional<Misfit> keyMisfit;
            // A key that does not fit the primary key's type leaves out the whole change, upsert
            // or deletion.
            m_in.revisit(*keyAt, [&] { keyMisfit = readField(pk, key); });
            if (keyMisfit)
                return leaveOut(*keyMisfit);
            change.key = keyValue(key, pk.type);
        }
        // A deletion needs no fields, so any that came with it are dropped and their misfit is
        // ignored. It adds no entry to m_stamps, whose positions therefore count upserts only.
        if (op == "delete") {
            m_page.m_fields.resize(first);
            change.deletion = true;
            m_page.m_changes.push_back(std::move(change));
            return;
        }
        if (op != "upsert")
            return leaveOut({"unknown change"});
        // A record given whole is taken before its compact form, as the protocol says.
        if (recordAt && !recordRead) {
            m_page.m_fields.resize(first);
            startFields(*schema, first);
            m_in.revisit(*recordAt, [&] { misfit = readRecord(*schema, first); });
            // Reached for values that came before their class or shape. Without a usable shape
            // number they stay unread, and the change is left out below.
            recordRead = true;
        } else if (!recordRead && valuesAt && !valuesRead && shape) {
            startFields(*schema, first);
            m_in.revisit(*valuesAt, [&] { misfit = readValues(*schema, *shape, first); });
            valuesRead = true;
        }
        if (!recordRead && !valuesRead)
            return leaveOut({"a record without its values"});
        if (misfit)
            return leaveOut(*misfit);
        // The position this record's stamp will take. It stays right because nothing is added to
        // m_stamps before the push below.
        const std::size_t record = m_page.m_stamps.size();
        if (timesAt) {
            // Collected apart first, so that a misfit among the field times leaves no stamps
            // behind for a record that is not kept.
            std::vector<std::pair<std::size_t, ChangeStamp>> later;
            m_in.revisit(*timesAt, [&] { misfit = readTimes(*schema, later); });
            if (misfit)
                return leaveOut(*misfit);
            for (const auto& [field, fieldStamp] : later) {
                m_page.m_fieldStamps[{record, field}] = fieldStamp;
                m_page.m_latestTime = std::max(m_page.m_latestTime, fieldStamp.time);
            }
        }
        m_page.m_stamps.push_back(stamp);
        auto& changes = m_page.m_changes;
        const std::size_t width = schema->properties().size();
        // Upserts of one class whose fields follow on directly share one Change. With 5
        // properties, a run of 3 records from field 20 ends at 35, so a record starting at 35
        // joins it. A change left out in between does not break the run, since its fields were cut
        // away, but a deletion does. A record that joins adds to the count only: the key stored is
        // that of the run's first record.
        if (!changes.empty() && !changes.back().deletion && changes.back().schema == schema
            && changes.back().firstField + changes.back().records * width == first) {
            ++changes.back().records;
            return;
        }
        change.firstField = first;
        change.records = 1;
        change.firstRecord = record;
        changes.push_back(std::move(change));
    }

    // The stamps of fields set later than the record's own: {name: [time, client], ...}.
    std::optional<Misfit> readTimes(const ObjectSchema& schema, std::vector<std::pair<std::size_t, ChangeStamp>>& out)
    {
        const Misfit malformed{"its field times are not {name: [time, client]}"};
        if (m_in.peek() != JsonReader::Kind::Object) {
            m_in.skipValue();
            return malformed;
        }
        std::optional<Misfit> misfit;
        std::string_view name;
        m_in.beginObject();
        while (m_in.nextMember(name, m_scratch)) {
            const Property* p = schema.property(QString::fromUtf8(name.data(), qsizetype(name.size())));
            if (misfit || !p || m_in.peek() != JsonReader::Kind::Array) {
                // The message is made before the value is skipped, while the view of the name
                // still holds.
                if (!misfit)
                    misfit = p ? malformed : notAField(schema, name);
                m_in.skipValue();
                continue;
            }
            ChangeStamp stamp;
            int items = 0;
            m_in.beginArray();
            while (m_in.nextElement()) {
                const JsonReader::Kind kind = m_in.peek();
                // The position decides the meaning: time first, client second. Another type in
                // either place, or a third item, is a misfit, and the count after the loop catches
                // lists that are too short.
                if (items == 0 && kind == JsonReader::Kind::Number)
                    stamp.time = wholeNumber(m_in.readNumber()).value_or(0);
                else if (items == 1 && kind == JsonReader::Kind::String)
                    stamp.client = keep(m_in.readString(m_scratch));
                else
                    (m_in.skipValue(), misfit = malformed);
                ++items;
            }
            if (items != 2)
                misfit = malformed;
            // The distance from the first property is the field's index, the same one that places
            // its value within the record. This relies on property() returning a pointer into
            // properties().
            out.emplace_back(std::size_t(p - schema.properties().data()), stamp);
        }
        return misfit;
    }

    // Finds a class by its exact name, or returns null. The last class found is remembered along
    // with the bytes of its name, so a run of changes of one class needs neither a conversion to
    // QString nor a search.
    const ObjectSchema* schemaNamed(std::string_view name)
    {
        // Changes of one class mostly come together.
        if (m_lastSchema && name == m_lastClass)
            return m_lastSchema;
        const QString className = QString::fromUtf8(name.data(), qsizetype(name.size()));
        for (const ObjectSchema* schema : m_schemas) {
            if (schema->className() == className) {
                m_lastSchema = schema;
                m_lastClass = std::string(name);
                return schema;
            }
        }
        return nullptr;
    }

    void startFields(const ObjectSchema& schema, std::size_t first)
    {
        // Cutting back before growing gives fresh slots. Growing alone would keep what a compact
        // form read earlier had left there.
        m_page.m_fields.resize(first);
        m_page.m_fields.resize(first + schema.properties().size());
    }

    // The compact form: values in the order of the page's shape.
    std::optional<Misfit> readValues(const ObjectSchema& schema, std::int64_t shape, std::size_t first)
    {
        const auto* fields = fieldsOfShape(schema, shape);
        std::optional<Misfit> misfit;
        // Null means that the page has no shape of that number, while a Misfit means that the
        // shape names a field this class lacks.
        if (!fields) {
            misfit = Misfit{"a record without its values"};
        } else if (const auto* unknown = std::get_if<Misfit>(fields)) {
            misfit = *unknown;
        }
        std::size_t count = 0;
        m_in.beginArray();
        while (m_in.nextElement()) {
            // After a misfit the rest is still consumed, because the change's remaining members
            // follow the list in the text. The first reason found is the one reported.
            if (misfit) {
                m_in.skipValue();
                continue;
            }
            const auto& indexes = std::get<std::vector<int>>(*fields);
            if (count >= indexes.size()) {
                misfit = Misfit{"a record whose values do not match its fields"};
                m_in.skipValue();
                continue;
            }
            const int i = indexes[count++];
            misfit = readField(schema.properties()[size_t(i)], m_page.m_fields[first + size_t(i)]);
        }
        // Too many values are caught in the loop, too few here: two values for a shape of three
        // names leave the count at 2. Testing the misfit first matters, since with one `fields`
        // may be null or hold no list.
        if (!misfit && count != std::get<std::vector<int>>(*fields).size())
            misfit = Misfit{"a record whose values do not match its fields"};
        return misfit;
    }

    // The whole form: every member a field of the class.
    std::optional<Misfit> readRecord(const ObjectSchema& schema, std::size_t first)
    {
        std::optional<Misfit> misfit;
        std::string_view name;
        m_in.beginObject();
        while (m_in.nextMember(name, m_scratch)) {
            // As in readValues, the object is read to its end after a misfit so that the reader
            // stands at the change's next member.
            if (misfit) {
                m_in.skipValue();
                continue;
            }
            const Property* p = schema.property(QString::fromUtf8(name.data(), qsizetype(name.size())));
            if (!p) {
                misfit = notAField(schema, name);
                m_in.skipValue();
                continue;
            }
            misfit = readField(*p, m_page.m_fields[first + size_t(p - schema.properties().data())]);
        }
        return misfit;
    }

    // The field indexes a shape names, or why a record of the class cannot have it.
    const std::variant<std::vector<int>, Misfit>* fieldsOfShape(const ObjectSchema& schema, std::int64_t shape)
    {
        if (shape < 0 || shape >= std::int64_t(m_shapes.size()))
            return nullptr;
        const auto key = std::pair(&schema, shape);
        // Each pair of class and shape is worked out once, including the answer that it does not
        // fit, so a page with many records of one shape looks up its names a single time.
        if (auto found = m_shapeFields.find(key); found != m_shapeFields.end())
            return &found->second;
        std::variant<std::vector<int>, Misfit> fields = std::vector<int>();
        for (const std::string& name : m_shapes[size_t(shape)]) {
            const Property* p = schema.property(QString::fromUtf8(name.data(), qsizetype(name.size())));
            if (!p) {
                // This replaces the list held by the variant, so the loop must end here: another
                // std::get of the list would throw.
                fields = notAField(schema, name);
                break;
            }
            std::get<std::vector<int>>(fields).push_back(int(p - schema.properties().data()));
        }
        // Elements of a std::map stay where they are as others are added, so the returned pointer
        // remains good while the Reader lives.
        return &m_shapeFields.emplace(key, std::move(fields)).first->second;
    }

    // The next value as a field of its type, into `out`; why not, when it does not fit.
    std::optional<Misfit> readField(const Property& p, FieldInput& out)
    {
        // Exactly one value is consumed on every path, whether it fits or not. The callers' loops
        // over lists and objects depend on this.
        const JsonReader::Kind kind = m_in.peek();
        // Null is accepted for a field of any type and stored as std::monostate, which differs
        // from a misfit.
        if (kind == JsonReader::Kind::Null) {
            m_in.readNull();
            out = std::monostate();
            return std::nullopt;
        }
        switch (p.type) {
        case FieldType::String:
            if (kind == JsonReader::Kind::String) {
                out = keep(m_in.readString(m_scratch));
                return std::nullopt;
            }
            break;
        case FieldType::Int:
        // Dates travel as whole numbers of milliseconds since 1970 and stay numbers here;
        // keyValue() turns one into a QDateTime when it is a key.
        case FieldType::Date:
            if (kind == JsonReader::Kind::Number) {
                const auto number = wholeNumber(m_in.readNumber());
                if (!number)
                    return notOfType(p);
                out = *number;
                return std::nullopt;
            }
            break;
        case FieldType::Bool:
            if (kind == JsonReader::Kind::Bool) {
                out = m_in.readBool();
                return std::nullopt;
            }
            break;
        case FieldType::Double:
            if (kind == JsonReader::Kind::Number) {
                // No whole-number test here: fractions are wanted, and the 2^53 limit does not
                // apply.
                out = m_in.readNumber().real;
                return std::nullopt;
            }
            break;
        case FieldType::ObjectId:
            if (kind == JsonReader::Kind::String) {
                // Text that does not parse as an object id is a misfit, just like a value of
                // another type.
                const auto id = ObjectId::fromHexDigits(m_in.readString(m_scratch));
                if (!id)
                    return notOfType(p);
                out = *id;
                return std::nullopt;
            }
            break;
        case FieldType::IntList:
            if (kind == JsonReader::Kind::Array) {
                std::vector<std::int64_t> list;
                std::optional<Misfit> misfit;
                m_in.beginArray();
                // One bad element spoils the list, but the loop goes on so that the whole array is
                // consumed.
                while (m_in.nextElement()) {
                    const auto number = m_in.peek() == JsonReader::Kind::Number ? wholeNumber(m_in.readNumber())
                                                                                : (m_in.skipValue(), std::nullopt);
                    if (!number)
                        misfit = notOfType(p);
                    else
                        list.push_back(*number);
                }
                if (misfit)
                    return misfit;
                // The field holds only a span, so the numbers must be owned by the page. An empty
                // array gives an empty span, not the null state.
                out = std::span<const std::int64_t>(m_page.m_lists.emplace_back(std::move(list)));
                return std::nullopt;
            }
            break;
        }
        m_in.skipValue();
        return notOfType(p);
    }

    // A text that outlives the reading: in the page's text, or kept apart when unescaped.
    std::string_view keep(std::string_view text)
    {
        // The address tells the two cases apart: a text that starts where m_scratch does was
        // unescaped into it and would be lost at the next read. The copy is returned as a view
        // too, so m_unescaped must not move its strings as it grows, because short ones keep their
        // characters inside the object.
        if (text.data() != m_scratch.data())
            return text;
        return m_page.m_unescaped.emplace_back(text);
    }

    // Makes a key that owns its data, unlike the views in FieldInput. A null or a list gives an
    // empty Value. Int and Date both arrive as a whole number, so the type is needed to tell them
    // apart.
    static Value keyValue(const FieldInput& key, FieldType type)
    {
        if (const auto* id = std::get_if<ObjectId>(&key))
            return *id;
        if (const auto* text = std::get_if<std::string_view>(&key))
            return QString::fromUtf8(text->data(), qsizetype(text->size()));
        if (const auto* number = std::get_if<std::int64_t>(&key))
            return type == FieldType::Date ? Value(QDateTime::fromMSecsSinceEpoch(*number, Qt::UTC)) : Value(*number);
        if (const auto* flag = std::get_if<bool>(&key))
            return *flag;
        if (const auto* real = std::get_if<double>(&key))
            return *real;
        return Value();
    }

    DownloadPage& m_page;
    const std::vector<const ObjectSchema*>& m_schemas;
    JsonReader m_in;
    // Shared by the reads of names and texts. A view into it holds only until the next such read,
    // so anything needed longer goes through keep() or into a string.
    std::string m_scratch;
    std::vector<std::vector<std::string>> m_shapes;
    std::map<std::pair<const ObjectSchema*, std::int64_t>, std::variant<std::vector<int>, Misfit>> m_shapeFields;
    // Set together with m_lastClass, and only when a class was found, so an unknown name does not
    // displace the last known one.
    const ObjectSchema* m_lastSchema = nullptr;
    std::string m_lastClass;
};

// `record` counts within the change's run: with firstRecord 7, record 2 has stamp 9. A field's own
// later stamp goes before that of its record. An index past the stamps makes at() throw.
ChangeStamp DownloadPage::stamp(const Change& change, std::size_t record, std::size_t field) const
{
    const std::size_t n = change.firstRecord + record;
    if (const auto later = m_fieldStamps.find({n, field}); later != m_fieldStamps.end())
        return later->second;
    return m_stamps.at(n);
}

std::optional<std::int64_t> DownloadPage::nextPageSince(const QByteArray& text)
{
    try {
        JsonReader in(std::string_view(text.constData(), size_t(text.size())));
        std::optional<std::int64_t> version;
        std::optional<bool> more;
        std::string_view name;
        std::string scratch;
        in.beginObject();
        // Stops as soon as both are known, in either order, so a page that starts with them gives
        // its answer without its changes being read. A text starting {"version":12,"more":true
        // gives 12; with "more" false it gives nothing.
        while ((!version || !more) && in.nextMember(name, scratch)) {
            if (name == "version" && in.peek() == JsonReader::Kind::Number)
                version = wholeNumber(in.readNumber());
            else if (name == "more" && in.peek() == JsonReader::Kind::Bool)
                more = in.readBool();
            else
                return std::nullopt; // the rest is left to `read`
        }
        return more.value_or(false) ? version : std::nullopt;
    } catch (const StoreError&) {
        // Broken text gives no answer here; the error is raised when read() goes through the same
        // page.
        return std::nullopt;
    }
}

// The changes returned point at the given schemas, which must therefore outlive the page.
DownloadPage DownloadPage::read(QByteArray text, const std::vector<const ObjectSchema*>& schemas)
{
    DownloadPage page;
    // The text must be in place before the Reader is built, because the Reader and the texts kept
    // from it are views into these bytes.
    page.m_text = std::move(text);
    // Room for the fields at once: a field given takes more than 8 bytes of
    // text, and records mostly give half their fields or more. Room never
    // written to costs no memory.
    page.m_fields.reserve(size_t(page.m_text.size() / 4));
    Reader reader(page, schemas);
    try {
        reader.readPage();
    } catch (const StoreError& error) {
        // Errors made by malformed() pass unchanged. Others, such as those about the JSON itself,
        // get the same opening words, so every StoreError leaving here names the sync service.
        if (error.description().startsWith("The sync service"))
            throw;
        throw Reader::malformed(error.description());
    }
    return page;
}

} // namespace store
