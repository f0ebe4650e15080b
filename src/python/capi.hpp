// The one place the binding layer includes Python.h (sizes as Py_ssize_t).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
