#pragma once
// Failures travel as exceptions that carry a message and a class name; the
// application's exception event logs both. A failure that the system or a
// library explained also carries that raw reason, untranslated, for the
// error log only: the message names the cause in the operator's language.
#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message, const QString& detail = QString())
        : std::runtime_error(message.toStdString()), detail_(detail) {}
    QString Message() const { return QString::fromUtf8(what()); }
    QString Detail() const { return detail_; }
    virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
    QString detail_;
};

#define PLATFORM_EXCEPTION(Name, Base)                                     \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        QString ClassName() const override { return QStringLiteral(#Name); } \
    }

// The silent abort: ends an event handler after its message was shown;
// the exception event drops it unlogged.
PLATFORM_EXCEPTION(EAbort, Exception);
PLATFORM_EXCEPTION(EIniFileException, Exception);
PLATFORM_EXCEPTION(EInOutError, Exception);
PLATFORM_EXCEPTION(EConvertError, Exception);
PLATFORM_EXCEPTION(EStringListError, Exception);
PLATFORM_EXCEPTION(EListError, Exception);
PLATFORM_EXCEPTION(EInvalidCast, Exception);

[[noreturn]] void Abort();

// Message and class name of any exception, ours or not.
struct ExceptionInfo {
    QString message;
    QString className;
    bool silent = false;
    QString detail;  // the raw reason, for the error log
};
ExceptionInfo DescribeException(std::exception_ptr e);

} // namespace platform
