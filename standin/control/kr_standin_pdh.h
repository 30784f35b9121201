#pragma once
// Control of the stand-in's performance counters, for tests and for trying the monitor's
// alerts by hand (kr-standin metrics set …). Product code never includes this header.
//
// An override replaces what a counter reports from the next collection of a query on, in
// every process that uses the same stand-in root (it is kept in "pdh-overrides.json"
// there). Values are delivered exactly as given, NaN, infinities and values above 100 of
// percentage counters included, so callers' handling of odd values can be exercised.
#include <QList>
#include <QPair>
#include <QString>

namespace krstandin {

// `counterPath` is the English path as added to a query, for example
// "\Processor(_Total)\% Processor Time" (matched ignoring case).
void setCounterOverride(const QString &counterPath, double value);
// For wildcard counters such as "\Network Interface(*)\Bytes Received/sec": the instances
// and their values replace the host's instances entirely (an empty list leaves none).
void setCounterInstancesOverride(const QString &counterPath, const QList<QPair<QString, double>> &instances);
void clearCounterOverrides();

// The name under which the host's loopback interface appears among the network instances.
QString loopbackInstanceName();

} // namespace krstandin
