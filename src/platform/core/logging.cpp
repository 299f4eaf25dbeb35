#include "platform/core/logging.h"

// Warnings and above are on unless the rules say otherwise; debug traces only when asked for.
Q_LOGGING_CATEGORY(lcCamera, "vantrel.camera", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFile, "vantrel.file", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAcquisition, "vantrel.acquisition", QtWarningMsg)
