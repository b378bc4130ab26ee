// The printer models the application drives: the same PPD files the CUPS
// driver ships, compiled in, so both sides describe a model from one source.
#pragma once

struct ModelData {
    const char* driver;  // PAPPL driver name, from the PPD's file name
    const char* ppdText; // the whole PPD
};

extern const ModelData g_modelData[];
extern const int g_modelDataCount;
