#pragma once
// The program's active language pack: loading it with the choice of a
// language, the resource strings it answers, and the translation of windows.
#include "common/LcCodePage.h"
#include "common/LcPack.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace platform {
class TcxComboBox;
}

using lc::TLanguageCallback;
using lc::TLcf;

// Releases the active pack, opens FileName and lists its languages through
// Callback; keeps the pack active when it holds Lcid. -1: file or header
// unusable; 0: Lcid absent; 1: loaded. After -1 or 0 no pack is active. An
// error raised by the callback leaves the new pack active without a
// language and without answering resource strings.
std::int32_t LoadLanguagePack(const QString& FileName, std::int32_t Lcid, TLanguageCallback Callback = nullptr,
                              void* Context = nullptr);

// The active pack, or none. Safe from any thread; the pack stays usable
// while the caller holds it.
std::shared_ptr<const TLcf> ActivePack();

// The main windows' start-up choice of language: lists the pack's
// languages in List through Callback, selects the Stored entry (or
// Portuguese (Brazil), which becomes the Stored entry when none is stored)
// and returns the selected language without loading it. Raises when no
// entry is selected.
std::int32_t ChooseStartupLanguage(const QString& FileName, TLanguageCallback Callback, void* Context,
                                   platform::TcxComboBox& List, int& Stored);

// Releases the active pack; the program calls it after its windows are gone.
void ReleaseLanguagePack();

// Applies the active pack's language to a window and the components it
// owns; false, and nothing done, without an active pack.
bool TranslateForm(QObject* Form);
bool TranslateFormWith(const TLcf& Pack, QObject* Form, std::int32_t Lcid);

// The name of a language identifier, or the resource text "<unknown>".
QString LanguageName(std::int32_t Lcid);

// The upper-case class names whose records a window of this class takes,
// ancestors first.
QList<QByteArray> TranslationClassNames(const QMetaObject* cls);
