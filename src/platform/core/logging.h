#pragma once
// The program's logging categories, one per area. Caught errors are logged as warnings with
// their codes; the categories are switched with QT_LOGGING_RULES, for example
//   QT_LOGGING_RULES="vantrel.*.debug=true"      everything, with the per-frame traces
//   QT_LOGGING_RULES="vantrel.camera=false"      no camera messages at all
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCamera)
Q_DECLARE_LOGGING_CATEGORY(lcFile)
Q_DECLARE_LOGGING_CATEGORY(lcAcquisition)
