/*
 * Dumps an in-memory measurement as JSON, so that the inputs of a case can be read beside its
 * output. The data are copied section by section into Qt JSON arrays, which are then joined in one
 * object and written over an earlier file. Times counted in 256ths of a second become seconds with
 * a fraction. Nothing is returned; if the file cannot be opened, nothing is written.
 */
#pragma once

#include "export/MeasurementData.h"
#include "link/StorageFiles.h"
#include "support/ExportSamples.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The measurement a Revisor test builds in memory, as measurement.json in the case's sample folder:
// the record under the description's field names, the records, samples and events.
inline void WriteRevisorSampleInputs(const ExportSample &sample, const StorageFileRecord &record,
                                     const MeasurementData &data) {
    // Dividing by 256.0 keeps the fraction: 320 ticks give 1.25.
    const auto time = [](qint64 ticks) { return double(ticks) / 256.0; };
    QJsonArray records;
    for (size_t g = 0; g < data.DataRecords.size(); ++g) {
        const DataRecordEntry &r = data.DataRecords[g];
        // The mask is written as text in base 16 without a prefix, so 31 becomes "1f".
        records.append(QJsonObject{{"Clock", time(r.ClockTicks)},
                                   {"Time", time(r.RecordTicks)},
                                   {"ChannelMask", QString::number(r.ChannelMask, 16)},
                                   {"RecordFlags", int(r.RecordFlags)}});
    }
    QJsonObject channels;
    for (int n = 1; n <= 27; ++n) {
        QJsonArray samples;
        for (size_t i = 0; i < data.SampleCount(n); ++i)
            samples.append(QJsonArray{double(data.SampleValue(n, i)), int(data.SampleFlags(n, i))});
        // A channel without samples gets no key. QJsonObject sorts its keys as text, so channel 10
        // stands before channel 2 in the file.
        if (!samples.isEmpty())
            channels[QString::number(n)] = samples;
    }
    QJsonArray spectrum;
    for (size_t i = 0; i < data.SpectrumSamples.size(); ++i) {
        QJsonArray bands;
        for (qint16 b : data.SpectrumSamples[i].Bands)
            bands.append(b);
        spectrum.append(QJsonObject{{"Bands", bands}, {"SampleFlags", int(data.SpectrumSamples[i].SampleFlags)}});
    }
    QJsonArray events;
    // Events count from 1, so element 0 is passed over. The size test ends the loop when the count
    // is larger than the list.
    for (qint32 i = 1; i <= data.MeasurementEventCount && size_t(i) < data.MeasurementEvents.size(); ++i) {
        const MeasurementEvent &e = data.MeasurementEvents[size_t(i)];
        events.append(QJsonObject{{"EventType", e.EventType},
                                  {"EventTime", e.EventTime.Seconds + e.EventTime.Fraction / 256.0},
                                  {"EventValue", e.EventValue},
                                  {"EventEndTime", e.EventEndTime.Seconds + e.EventEndTime.Fraction / 256.0}});
    }
    QJsonArray present;
    for (qint16 p : data.ValueSourcePresent)
        present.append(p);
    const QJsonObject all{{"Measurement", ExportSampleRecord(record)},
                          {"DataRecords", records},
                          {"ChannelSamples", channels},
                          {"SpectrumSamples", spectrum},
                          {"MeasurementEvents", events},
                          {"MeasurementEventsRead", data.MeasurementEventsRead},
                          {"ValueSourcePresent", present}};
    QFile f(sample.Dir() + QStringLiteral("/measurement.json"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(all).toJson());
}
