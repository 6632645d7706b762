/*
 * Builds a settings dialog for an encoder from the options CompressorSettings returns for it, and
 * writes accepted edits back into an EncoderOptions map. A scratch codec context, loaded with the
 * stored options, supplies each setting's current text. Each setting becomes an editable combo box
 * when it has named choices, or a line edit otherwise. On accept, each edited text is tried on a
 * fresh context and stored only if the encoder takes it. ConfigureCompressor runs the dialog
 * modally for a compression item and deletes it afterwards.
 */
#include "platform/media/components/CompressorDialog.h"

#include "platform/media/VideoLogger.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstring>
#include <memory>
#include <vector>

namespace platform::media {
namespace {

// One row of the form: loaded is the text shown when the dialog opened, so that on accept only
// rows the user actually changed are written back.
struct OptionEditor {
    const AVOption* option;
    QString loaded;
    QComboBox* combo = nullptr;
    QLineEdit* line = nullptr;
    // Exactly one of combo and line is set, so Text reads whichever exists.
    QString Text() const { return combo ? combo->currentText().trimmed() : line->text().trimmed(); }
};

} // namespace

QDialog* CreateCompressorDialog(const AVCodec* codec, EncoderOptions& options, QWidget* owner) {
    const std::vector<const AVOption*> settings = CompressorSettings(codec);
    if (settings.empty()) return nullptr;

    // A context of the encoder gives every setting's current text.
    CodecContextPtr scratch(avcodec_alloc_context3(codec));
    // Without the encoder's private data there is nothing to read the settings from, so no dialog
    // is made.
    if (!scratch || !scratch->priv_data) return nullptr;
    // Stored values are applied first so the editors show them instead of the encoder defaults; a
    // stored value the encoder refuses is ignored here.
    for (auto it = options.begin(); it != options.end(); ++it)
        av_opt_set(scratch->priv_data, it.key().toUtf8().constData(), it.value().toUtf8().constData(), 0);

    auto* dialog = new QDialog(owner);
    dialog->setObjectName(QStringLiteral("CompressorSettings"));
    dialog->setWindowTitle(QString::fromUtf8(codec->long_name ? codec->long_name : codec->name));
    // The caller owns the dialog; ConfigureCompressor deletes it through a unique_ptr, so closing
    // must not delete it too.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* outer = new QVBoxLayout(dialog);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    auto* form = new QFormLayout(page);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    // Shared so the accept handler keeps the editors alive after this function returns.
    auto editors = std::make_shared<std::vector<OptionEditor>>();
    const AVClass* cls = codec->priv_class;
    for (const AVOption* o : settings) {
        OptionEditor e{o, {}};
        uint8_t* value = nullptr;
        // av_opt_get allocates the text, which av_free releases; on failure loaded stays empty.
        if (av_opt_get(scratch->priv_data, o->name, 0, &value) >= 0 && value) e.loaded = QString::fromUtf8(reinterpret_cast<char*>(value));
        av_free(value);

        QStringList choices;
        if (o->type == AV_OPT_TYPE_BOOL) choices << QStringLiteral("false") << QStringLiteral("true");
        // Named constants of the same unit become the choices. Flags are left as free text because
        // a flags value can combine several constants.
        if (o->unit && o->type != AV_OPT_TYPE_FLAGS) {
            const AVOption* c = nullptr;
            while ((c = av_opt_next(&cls, c)))
                if (c->type == AV_OPT_TYPE_CONST && c->unit && std::strcmp(c->unit, o->unit) == 0)
                    choices << QString::fromUtf8(c->name);
        }
        QWidget* editor;
        if (!choices.isEmpty()) {
            e.combo = new QComboBox(page);
            // Editable, so a value outside the list can still be typed.
            e.combo->setEditable(true);
            e.combo->addItems(choices);
            e.combo->setCurrentText(e.loaded);
            editor = e.combo;
        } else {
            e.line = new QLineEdit(e.loaded, page);
            editor = e.line;
        }
        editor->setObjectName(QString::fromUtf8(o->name));
        if (o->help) editor->setToolTip(QString::fromUtf8(o->help));
        form->addRow(QString::fromUtf8(o->name), editor);
        editors->push_back(e);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    outer->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Each changed text is tried on a fresh context; a value the encoder refuses is dropped
    // without notice and the stored value stays.
    QObject::connect(dialog, &QDialog::accepted, dialog, [editors, codec, &options] {
        CodecContextPtr check(avcodec_alloc_context3(codec));
        for (const OptionEditor& e : *editors) {
            const QString text = e.Text();
            if (text == e.loaded) continue;
            // Only values the encoder accepts are kept.
            if (check && check->priv_data &&
                av_opt_set(check->priv_data, e.option->name, text.toUtf8().constData(), 0) >= 0)
                options[QString::fromUtf8(e.option->name)] = text;
        }
    });
    return dialog;
}

// Returns false when the item has no codec or the codec has no settings; otherwise true after the
// dialog closes, whether it was accepted or cancelled.
bool ConfigureCompressor(TVideoCompressionItem& item, QWidget* owner) {
    if (!item.Codec()) return false;
    std::unique_ptr<QDialog> dialog(CreateCompressorDialog(item.Codec(), item.Options(), owner));
    if (!dialog) return false;
    dialog->exec();
    return true;
}

} // namespace platform::media
