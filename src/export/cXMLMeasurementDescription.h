#pragma once

// The repository index ("ORMEL_Repository_Index.xml") of a Revisor file being built.
class cXMLMeasurementDescription {
public:
    virtual ~cXMLMeasurementDescription() = default;
};
