// Error mapping at the boundary: core errors and internal faults become
// Python exceptions, and the entry guard that every callable runs under.
#pragma once

#include "python/capi.hpp"

#include <new>
#include <string>
#include <string_view>

#include "graph/error.hpp"

namespace venmora::python {

// Sets an exception of type whose message is the UTF-8 text, NULs and all.
// False (with the decoding error set) when the message cannot be made.
bool raise_text(PyObject* type, std::string_view text);
PyObject* raise_core_error(const CoreError& e);
// Null result without a pending error: SystemError as the interpreter would lack one.
PyObject* ensure_error(PyObject* result);

// The pending exception as one normalized object, cleared (3.11 has no
// single-object API); set_exception raises it again and drops the reference.
PyObject* take_exception();
void set_exception(PyObject* value);

// Raise pyo3_runtime.PanicException(message).
void raise_panic(const std::string& message);

// Runs body; internal faults become PanicException, bad_alloc MemoryError.
template <class R, class F> R guarded(R on_error, F&& body) noexcept {
    try {
        return body();
    } catch (const InternalFault& f) {
        raise_panic(f.message());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_panic(e.what());
    } catch (...) {
        raise_panic("unknown internal fault");
    }
    return on_error;
}

}  // namespace venmora::python
