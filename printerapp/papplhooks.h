// PAPPL 1.3.1 stores a printer's defaults from Set-Printer-Attributes and
// its web forms without asking the driver, and checks none of the values.
// The application therefore replaces the two exported functions PAPPL
// stores them through (papplPrinterSetDriverDefaults and
// papplPrinterSetReadyMedia; libpappl calls them through its own symbol
// table, so the executable's definitions are the ones used): the values go
// through the printer's LabelSettings first, a refused value makes the call
// fail, which PAPPL answers with client-error-attributes-or-values-not-
// supported, and the refusal's text replaces PAPPL's generic message.
#pragma once

// The application's own calls of those functions (publishing its settings)
// pass straight through while one of these lives on the thread.
class PublishingSettings {
public:
    PublishingSettings();
    ~PublishingSettings();
    PublishingSettings(const PublishingSettings&) = delete;
    PublishingSettings& operator=(const PublishingSettings&) = delete;
};
