/*
 * Throws the silent abort and turns any caught exception into a message, class name and detail for
 * logging.
 */
#include "platform/system/Exceptions.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace platform {

void Abort() { throw EAbort(QStringLiteral("Operation aborted")); }

static QString Demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    // The demangled buffer comes from malloc and goes back through free; when demangling fails,
    // the raw mangled name is kept.
    return QString::fromUtf8(status == 0 && name ? name.get() : mangled);
}

ExceptionInfo DescribeException(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const EAbort& x) {
        return {x.Message(), x.ClassName(), true, {}};
    } catch (const Exception& x) {
        return {x.Message(), x.ClassName(), false, x.Detail()};
    } catch (const std::exception& x) {
        return {QString::fromUtf8(x.what()), Demangle(typeid(x).name()), false, {}};
    } catch (...) {
        return {QStringLiteral("Unknown exception"), QStringLiteral("Exception"), false, {}};
    }
}

} // namespace platform
