#pragma once
// The current row of a dataset as the record the forms engine loads its
// linked fields from and saves them to. Column names are matched without
// regard to case, as the database matches them.

#include "data/dataset.h"
#include "forms/dfengine.h"

namespace pm {

class TDataSetRecord : public TDFDataRecord {
public:
    explicit TDataSetRecord(TDataSet& dataSet) : dataSet_(dataSet) {}

    bool HasField(const QString& name) const override { return dataSet_.FindField(name) != nullptr; }
    QString FieldText(const QString& name) const override { return dataSet_.FieldByName(name).AsString(); }
    void SetFieldText(const QString& name, const QString& value) override
    {
        dataSet_.FieldByName(name).SetAsString(value);
    }
    void SetFieldInteger(const QString& name, qint32 value) override { dataSet_.FieldByName(name).SetAsInteger(value); }
    void SetFieldFloat(const QString& name, double value) override { dataSet_.FieldByName(name).SetAsFloat(value); }

private:
    TDataSet& dataSet_;
};

} // namespace pm
