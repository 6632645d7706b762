/*
 * Applies a loaded language pack to the running program. LoadLanguagePack publishes one TLcf as
 * the process-wide active pack under a mutex. On success it routes resource-string lookups to that
 * pack and switches Qt's own translations to match; ReleaseLanguagePack undoes both. To translate
 * a form, the code collects the form's class chain and loads the pack's records for each class
 * into one list. It then resolves each record's component and dotted property path through Qt's
 * meta-object system and writes the text.
 */
#include "common/LcUnit.h"

#include "platform/system/Classes.h"
#include "platform/system/Exceptions.h"
#include "platform/system/ResourceStrings.h"
#include "platform/ui/Controls.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMetaProperty>
#include <QSignalBlocker>
#include <QTranslator>

#include <memory>
#include <mutex>
#include <optional>

using namespace lc;

namespace {

// Guards only g_active itself. Readers copy the shared_ptr under the lock and use the pack after
// unlocking.
std::mutex g_activeMutex;
std::shared_ptr<TLcf> g_active;

void ReleaseActive() {
    std::shared_ptr<TLcf> old;
    {
        std::lock_guard lock(g_activeMutex);
        // The swap happens under the lock but clearing the translator does not, so no platform
        // call runs while the mutex is held.
        old.swap(g_active);
    }
    // Resource strings stop coming from the pack before it goes; a lookup
    // already under way holds the pack until it is done.
    if (old) platform::SetResStringTranslator(nullptr);
}

// Qt's own texts (the buttons of message boxes and standard dialogs) follow
// the language the pack shows; none loaded, they stay Qt's.
void FollowWithQtTexts(std::int32_t lcid) {
    // Keeps the installed Qt translator between calls, so it can be removed before another one
    // replaces it.
    static std::unique_ptr<QTranslator> qt;
    if (!QCoreApplication::instance()) return;
    if (qt) QCoreApplication::removeTranslator(qt.get());
    qt.reset();
    const QString locale = LocaleName(lcid);
    if (locale.isEmpty()) return;
    auto t = std::make_unique<QTranslator>();
    // load looks in Qt's translations directory for qtbase files of that locale. On failure the
    // previous translator is already gone, so no text of the last language remains.
    if (!t->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(t.get());
    qt = std::move(t);
}

enum class Kind { Plain, Parenthesis, AngleBracket };

// The conversion of the index texts: leading blanks, a sign, decimal or
// hexadecimal ("$", "0x", "x"), nothing after the digits.
bool ParseInteger(QByteArrayView s, std::int32_t& value) {
    qsizetype i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    // Only spaces are skipped, and a sign comes before any hexadecimal prefix, so "-$10" is -16.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    }
    // A sign or prefix with no digits after it fails.
    if (i >= s.size()) return false;
    std::int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        magnitude = magnitude * base + digit;
        // A magnitude above 0xFFFFFFFF fails in either base, and checking after each digit keeps
        // the product from growing further.
        if (magnitude > 0xFFFFFFFFll) return false;
    }
    if (base == 16) {
        // Hexadecimal is a 32-bit pattern.
        const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
        // "$FFFFFFFF" gives -1, and so does "-$1".
        value = negative ? -bits : bits;
        return true;
    }
    // Decimal must stay within the int32 range: "-2147483648" passes and "2147483648" fails.
    if (magnitude > (negative ? 2147483648ll : 2147483647ll)) return false;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

void ParsePathElement(QByteArrayView element, QByteArrayView& name, Kind& kind, std::int32_t& index) {
    kind = Kind::Plain;
    index = 0;
    char close = '>';
    // An angle bracket is searched for first, so an element holding both kinds of bracket is read
    // as AngleBracket.
    qsizetype bracket = element.indexOf('<');
    if (bracket >= 0) {
        kind = Kind::AngleBracket;
    } else {
        bracket = element.indexOf('(');
        if (bracket < 0) {
            name = element;
            return;
        }
        kind = Kind::Parenthesis;
        close = ')';
    }
    name = element.first(bracket);
    QByteArrayView indexText = element.sliced(bracket + 1);
    const qsizetype end = indexText.indexOf(close);
    // With no closing bracket the index runs to the element's end, so "Items<2>" and "Items<2"
    // both give name "Items" and index 2.
    if (end >= 0) indexText = indexText.first(end);
    // A malformed index throws EConvertError; the record is not just skipped.
    if (!ParseInteger(indexText, index))
        throw platform::EConvertError(
            platform::FormatRes(platform::ResString(platform::SInvalidInteger), {QString::fromUtf8(indexText)}));
}

// A property of the object's class by name, letter case aside; the class's
// own before its ancestors'.
std::optional<QMetaProperty> FindProperty(const QObject* object, QByteArrayView name) {
    const QMetaObject* mo = object->metaObject();
    // Qt numbers inherited properties first, so scanning down from the highest index meets the
    // class's own properties before its ancestors'.
    for (int i = mo->propertyCount() - 1; i >= 0; --i) {
        const QMetaProperty p = mo->property(i);
        const QByteArrayView pname(p.name());
        if (pname.size() == name.size() && qstrnicmp(pname.data(), name.data(), name.size()) == 0) return p;
    }
    return std::nullopt;
}

QObject* HeldObject(const QMetaProperty& p, const QObject* object) {
    const QVariant v = p.read(object);
    // Meaningful only after the caller has checked that the property holds a QObject pointer. An
    // invalid read gives nullptr.
    return v.isValid() ? *static_cast<QObject* const*>(v.constData()) : nullptr;
}

// Walks the path from element i on; leaves Object at the object reached and
// Index and Kind at those of the last element parsed.
std::optional<QMetaProperty> ResolvePropertyPath(QObject*& Object, const QList<QByteArrayView>& Elements,
                                                 qsizetype i, std::int32_t& Index, Kind& kind) {
    for (;; ++i) {
        QByteArrayView name;
        ParsePathElement(Elements[i], name, kind, Index);
        const auto prop = FindProperty(Object, name);
        if (!prop) return std::nullopt;
        if (i == Elements.size() - 1) return prop;
        // Each element except the last must hold a QObject pointer to step into.
        if (!(prop->metaType().flags() & QMetaType::PointerToQObject)) return std::nullopt;
        Object = HeldObject(*prop, Object);
        switch (kind) {
        case Kind::Parenthesis:
            // An indexed element in the middle of the path stops the walk with Object already at
            // the held object. ApplyProp's list fallback then uses it.
            return std::nullopt;
        case Kind::AngleBracket: {
            if (!Object) return std::nullopt;
            auto* collection = dynamic_cast<platform::TCollection*>(Object);
            // Angle brackets on an object that is not a collection throw EInvalidCast; the walk
            // does not just stop.
            if (!collection) throw platform::EInvalidCast(platform::ResString(platform::SInvalidCast));
            Object = collection->Items(Index);
            if (!Object) return std::nullopt;
            break;
        }
        case Kind::Plain:
            if (!Object) return std::nullopt;
            break;
        }
    }
}

QObject* FindComponentByName(QObject* form, QByteArrayView name) {
    const QString wanted = QString::fromUtf8(name);
    // The form matches before its children, and an empty name matches only an unnamed form.
    if (form->objectName().compare(wanted, Qt::CaseInsensitive) == 0) return form;
    if (wanted.isEmpty()) return nullptr;
    // findChildren searches all descendants, and the first name match wins.
    for (QObject* c : form->findChildren<QObject*>())
        if (c->objectName().compare(wanted, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

void ApplyProp(const TProp& Prop, std::int32_t CodePage, QObject* Form) {
    QObject* object = FindComponentByName(Form, Prop.FComponentName);
    if (!object) return;
    QList<QByteArrayView> elements;
    qsizetype pos = 1;
    // Splits the path at dots, until NextToken leaves pos at 0.
    do
        elements.append(NextToken(Prop.FPropPath, '.', pos));
    while (pos != 0);

    std::int32_t index = 0;
    Kind kind = Kind::Plain;
    const QString text = Prop.Text();
    if (const auto prop = ResolvePropertyPath(object, elements, 0, index, kind)) {
        // Only writable QString properties are set. A resolved property of any other type leaves
        // the record unused.
        if (prop->metaType().id() != QMetaType::QString || !prop->isWritable()) return;
        // Texts a window already shows are not set again.
        if (prop->read(object).toString() == text) return;
        prop->write(object, QString::fromUtf8(WideToAnsi(text, CodePage)));
        return;
    }
    auto* list = dynamic_cast<platform::TStrings*>(object);
    if (!list || kind != Kind::Parenthesis || index >= list->Count()) return;
    const QString line = QString::fromUtf8(WideToAnsi(text, CodePage));
    if (list->Strings(index) != line) list->SetStrings(index, line);
}

} // namespace

std::int32_t LoadLanguagePack(const QString& FileName, std::int32_t Lcid, TLanguageCallback Callback,
                              void* Context) {
    // The previous pack is dropped first, and the new one is published before OpenPack, so
    // ActivePack already returns it while the file opens.
    ReleaseActive();
    auto pack = std::make_shared<TLcf>();
    {
        std::lock_guard lock(g_activeMutex);
        g_active = pack;
    }
    const std::int32_t result = pack->OpenPack(QFile::encodeName(FileName).toStdString(), Lcid, Callback, Context);
    // The translator captures its own shared_ptr, so the pack stays alive as long as lookups can
    // reach it, even after g_active changes.
    if (result == 1) {
        std::shared_ptr<const TLcf> held = pack;
        platform::SetResStringTranslator([held](int id, const QString& own) -> std::optional<QString> {
            return held->TranslateResString(id, own);
        });
        FollowWithQtTexts(Lcid);
    } else {
        // On any other result the pack is withdrawn and Qt's texts are reset through lcid 0.
        ReleaseActive();
        FollowWithQtTexts(0);
    }
    return result;
}

std::int32_t ChooseStartupLanguage(const QString& FileName, TLanguageCallback Callback, void* Context,
                                   platform::TcxComboBox& List, int& Stored) {
    constexpr std::int32_t kDefaultLanguage = 1046; // Portuguese (Brazil)
    platform::TStrings* languages = List.Properties()->Items();
    {
        // The caller loads the final language once; loading each
        // intermediate one on the way would only repeat it.
        const QSignalBlocker quiet(List.Properties());
        LoadLanguagePack(FileName, kDefaultLanguage, Callback, Context);
        // Selects the list row whose object is the default LCID. A negative Stored records that
        // row; otherwise the stored row replaces it.
        List.SetItemIndex(languages->IndexOfObject(kDefaultLanguage));
        if (Stored < 0)
            Stored = List.ItemIndex();
        else
            List.SetItemIndex(Stored);
    }
    // Returns the LCID held by the row finally selected, which may differ from the language loaded
    // above.
    return static_cast<std::int32_t>(languages->Objects(List.ItemIndex()));
}

std::shared_ptr<const TLcf> ActivePack() {
    std::lock_guard lock(g_activeMutex);
    return g_active;
}

void ReleaseLanguagePack() {
    ReleaseActive();
    FollowWithQtTexts(0);
}

QList<QByteArray> TranslationClassNames(const QMetaObject* cls) {
    QList<QByteArray> names;
    for (const QMetaObject* m = cls; m; m = m->superClass()) {
        QByteArray name(m->className());
        const qsizetype scope = name.lastIndexOf("::");
        // Namespaces are stripped, e.g. "ui::TMainForm" becomes "TMainForm", and names are kept
        // upper case.
        if (scope >= 0) name = name.mid(scope + 2);
        // Qt's own classes have no records.
        if (name.size() > 1 && name[0] == 'Q' && name[1] >= 'A' && name[1] <= 'Z') break;
        names.prepend(name.toUpper());
        // A class of the platform names the ancestors it stands for.
        const int info = m->indexOfClassInfo("Ancestors");
        // The offset check accepts only class info the class declares itself, not inherited info.
        // With "A, B" the list starts A, B, then this class, and the walk ends.
        if (info >= m->classInfoOffset()) {
            const QList<QByteArray> ancestors = QByteArray(m->classInfo(info).value()).split(',');
            for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) names.prepend(it->trimmed().toUpper());
            break;
        }
    }
    return names;
}

bool TranslateFormWith(const TLcf& Pack, QObject* Form, std::int32_t Lcid) {
    std::int32_t codePage = 0, position = 0;
    // position is the language's slot in each record's texts.
    if (!Pack.FindLanguage(Lcid, nullptr, codePage, &position)) return false;
    std::vector<TProp> props;
    const QList<QByteArray> classes = TranslationClassNames(Form->metaObject());
    bool own = false;
    // props gathers records from every class, base first, while own keeps only the result for the
    // last name, the form's own class.
    for (qsizetype i = 0; i < classes.size(); ++i) own = Pack.LoadClassRecords(classes[i], position, props);
    // With no records for the form's own class, nothing is applied, whatever the ancestors have.
    if (!own) return false;
    for (const TProp& prop : props)
        if (prop.FPresent) ApplyProp(prop, codePage, Form);
    return true;
}

bool TranslateForm(QObject* Form) {
    // Holding the shared_ptr keeps the pack alive through the translation, even if another pack is
    // loaded meanwhile.
    const auto pack = ActivePack();
    if (!pack) return false;
    return TranslateFormWith(*pack, Form, pack->FLcid);
}

QString LanguageName(std::int32_t Lcid) {
    const QString name = KnownLanguageName(Lcid);
    return name.isEmpty() ? platform::ResString(platform::SUnknownLanguage) : name;
}
