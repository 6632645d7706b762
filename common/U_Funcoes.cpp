#include "common/U_Funcoes.h"

#include "platform/system/ProgramPath.h"

#include <QFile>

namespace {

const char kCrLf[] = "\r\n";

QByteArray Header() {
    QByteArray h;
    for (const QString& line : {
             QStringLiteral("Talvo Revoveru - ") + platform::ApplicationTitle(),
             QStringLiteral("Fone: (48) 3025-0417 - E-Mail: suporte@revoveru.com.br"),
             QStringLiteral("Rua das Acácias, 1180 - Sala 12 - Centro"),
             QStringLiteral("88010-420 - Florianópolis - SC"),
             QString(62, QLatin1Char('=')),
             QString(),
         })
        h += line.toUtf8() + kCrLf;
    return h;
}

} // namespace

QString LogDateTimeText(const QDateTime& when) {
    const QTime t = when.time();
    const QString date = when.date().toString(platform::ShortDateFormat());
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0) return date;
    return date + QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"));
}

int LogError(const QString& screen, const QString& user, const QString& description,
             const QString& errorType, const QString& process) {
    try {
        QFile file(platform::ProgramFolder() + QStringLiteral("Erros.log"));
        const bool exists = file.exists();
        if (!file.open(exists ? QIODevice::Append : QIODevice::WriteOnly)) return -1;

        QByteArray text = exists ? QString(62, QLatin1Char('-')).toUtf8() + kCrLf + kCrLf : Header();
        for (const QString& line : {
                 QStringLiteral("Data/Hora............: ") + LogDateTimeText(QDateTime::currentDateTime()),
                 QStringLiteral("Tela...........: ") + screen,
                 QStringLiteral("Usuario..........: ") + user,
                 QStringLiteral("Tipo de Erro...........: ") + errorType,
                 QStringLiteral("Descrição..........: ") + description,
                 QStringLiteral("Processo....: ") + process,
                 QString(),
             })
            text += line.toUtf8() + kCrLf;

        if (file.write(text) != text.size()) return -1;
        if (!file.flush()) return -1;
        file.close();
        return file.error() == QFileDevice::NoError ? 0 : -1;
    } catch (...) {
        return -1;
    }
}
