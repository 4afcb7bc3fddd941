/*
 * Fills the source and interval lists of both spectrum displays at load, then applies the stored
 * band, axis and monitor settings to them. SpectrumInterval and SpectrumSource hold one choice
 * shared by both displays, and clearing the displays writes that choice back into them. A choice
 * made in either display updates the shared pair, goes out as a monitor command and is stored.
 */
#include "mainwindow/frmFieldbench.h"

#include "core/cRegistry.h"
#include "displays/BandDisplayWidget.h"
#include "displays/DisplaySettingsStore.h"
#include "link/AppContext.h"

#include <QClipboard>
#include <QGuiApplication>

// The host side of the two spectrum displays: their set-up at load, the user's choices turned into the
// monitor command and stored, and the copy.

SpectrumDisplay *frmFieldbench::ThirdOctaveDisplay() {
    return ThirdOctaveSpectrum;
}

SpectrumDisplay *frmFieldbench::OctaveDisplay() {
    return OctaveSpectrum;
}

void frmFieldbench::setUpSpectrumDisplays() {
    // Both lists are emptied before they are filled, so a second set-up does not append every
    // entry twice.
    for (SpectrumDisplayWidget *d : {ThirdOctaveSpectrum, OctaveSpectrum})
        d->Control.ClearSourceList();
    // Just the first three weighting rows are offered, so the table must hold at least three.
    for (int row = 0; row < 3; ++row)
        for (SpectrumDisplayWidget *d : {ThirdOctaveSpectrum, OctaveSpectrum})
            d->Control.AddSource(Tables.OctaveWeightingTable[size_t(row)].Value,
                                 Tables.OctaveWeightingTable[size_t(row)].Name);
    for (SpectrumDisplayWidget *d : {ThirdOctaveSpectrum, OctaveSpectrum})
        d->Control.ClearIntervalList();
    for (const auto &row : Tables.OctaveIntervalTable)
        for (SpectrumDisplayWidget *d : {ThirdOctaveSpectrum, OctaveSpectrum})
            d->Control.AddInterval(row.Code, row.Name);
    ThirdOctaveSpectrum->Control.SetOctaveBandMin(-20);
    ThirdOctaveSpectrum->Control.SetOctaveBandMax(13);
    OctaveSpectrum->Control.SetOctaveBandMin(-6);
    OctaveSpectrum->Control.SetOctaveBandMax(4);
    // The shared pair is set before ClearSpectrumDisplays, which copies it into both displays; in
    // the other order they would show the previous choice.
    SpectrumInterval = Spectrum.MonitorInterval;
    SpectrumSource = Spectrum.DataSource;
    ClearSpectrumDisplays();
    for (SpectrumDisplayWidget *d : {ThirdOctaveSpectrum, OctaveSpectrum}) {
        d->Control.SetYAxis_Min(Spectrum.YAxisMin);
        d->Control.SetYAxis_Max(Spectrum.YAxisMax);
    }
    ThirdOctaveSpectrum->Control.SetOctaveAxisMin(Spectrum.ThirdOctaveBandMin);
    ThirdOctaveSpectrum->Control.SetOctaveAxisMax(Spectrum.ThirdOctaveBandMax);
    OctaveSpectrum->Control.SetOctaveAxisMin(Spectrum.OctaveBandMin);
    OctaveSpectrum->Control.SetOctaveAxisMax(Spectrum.OctaveBandMax);
}

void frmFieldbench::ClearSpectrumDisplays() {
    for (SpectrumDisplayWidget *d : {ThirdOctaveSpectrum, OctaveSpectrum}) {
        d->Control.ClearData();
        d->SetMonitorInterval(SpectrumInterval);
        d->SetDataSource(SpectrumSource);
    }
}

// Both values are read from the changed display, because the command needs the pair. Interval 2
// with source 1 sends "som 2 1", while interval 0 sends "som 0" without a source. The flag picks
// which of the two is stored.
void frmFieldbench::spectrumChoice(SpectrumDisplayWidget *display, bool interval) {
    SpectrumSource = display->DataSource();
    SpectrumInterval = display->MonitorInterval();
    sendCommand(SpectrumInterval != 0 ? QStringLiteral("som %1 %2").arg(SpectrumInterval).arg(SpectrumSource)
                                      : QStringLiteral("som 0"));
    if (interval)
        WriteDisplayDword(m_ctx.Registry(), QStringLiteral("OCTInterval"), SpectrumInterval);
    else
        WriteDisplayDword(m_ctx.Registry(), QStringLiteral("OCTSource"), SpectrumSource);
}

void frmFieldbench::CopyThirdOctaveDisplay() {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setImage(ThirdOctaveSpectrum->CopyImage());
}

void frmFieldbench::CopyOctaveDisplay() {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setImage(OctaveSpectrum->CopyImage());
}
