#pragma once

namespace kelvoranth {

// The PowerShell script behind every Defender run. It reads the kind of run from
// KELVORANTH_SCAN_KIND ("status", "quick", "full", "custom-collect"; the last one takes its
// start from KELVORANTH_SCAN_SINCE) and prints one compact JSON line:
// {"ok","error","available","realtime","engine","sigver","sigdate","threats":[{"file","name",
// "severity","action","time"}]}.
inline constexpr const char kDefenderScanScript[] = R"PS(
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
$severityText = @{ 1 = '低'; 2 = '中'; 4 = '高'; 5 = '严重' }
$actionText = @{ 0 = '未知'; 1 = '已检测'; 2 = '已清除'; 3 = '已隔离'; 4 = '已删除'; 5 = '已允许'; 6 = '已阻止'; 102 = '隔离失败'; 103 = '删除失败'; 105 = '已放弃' }
$out = [ordered]@{ ok = $false; error = ''; available = $false; realtime = $false; engine = ''; sigver = ''; sigdate = ''; threats = @() }
try {
    $status = Get-MpComputerStatus
    $out.available = $true
    $out.realtime = [bool]$status.RealTimeProtectionEnabled
    $out.engine = [string]$status.AMEngineVersion
    $out.sigver = [string]$status.AntivirusSignatureVersion
    if ($status.AntivirusSignatureLastUpdated) {
        $out.sigdate = ([datetime]$status.AntivirusSignatureLastUpdated).ToString('yyyy-MM-dd HH:mm')
    }
    $kind = [string]$env:KELVORANTH_SCAN_KIND
    $start = $null
    if ($kind -eq 'quick') {
        $start = Get-Date
        Start-MpScan -ScanType QuickScan | Out-Null
    } elseif ($kind -eq 'full') {
        $start = Get-Date
        Start-MpScan -ScanType FullScan | Out-Null
    } elseif ($kind -eq 'custom-collect') {
        $start = [datetime]$env:KELVORANTH_SCAN_SINCE
    }
    if ($null -ne $start) {
        $threatsById = @{}
        foreach ($threat in @(Get-MpThreat)) {
            if ($null -ne $threat) { $threatsById[[string]$threat.ThreatID] = $threat }
        }
        $found = @()
        foreach ($detection in @(Get-MpThreatDetection)) {
            if ($null -eq $detection) { continue }
            if ($null -eq $detection.InitialDetectionTime) { continue }
            if ([datetime]$detection.InitialDetectionTime -lt $start) { continue }
            $id = [string]$detection.ThreatID
            $threat = $threatsById[$id]
            $name = 'ThreatID ' + $id
            $severity = ''
            if ($null -ne $threat) {
                $name = [string]$threat.ThreatName
                $severityId = [int]$threat.SeverityID
                if ($severityText.ContainsKey($severityId)) { $severity = $severityText[$severityId] } else { $severity = '级别' + $severityId }
            }
            $statusId = [int]$detection.ThreatStatusID
            if ($actionText.ContainsKey($statusId)) { $action = $actionText[$statusId] } else { $action = '状态' + $statusId }
            $time = ''
            if ($detection.InitialDetectionTime) { $time = ([datetime]$detection.InitialDetectionTime).ToString('yyyy-MM-dd HH:mm:ss') }
            $found += [ordered]@{ file = (@($detection.Resources) -join '; '); name = $name; severity = $severity; action = $action; time = $time }
        }
        $out.threats = @($found)
    }
    $out.ok = $true
} catch {
    $out.error = [string]$_.Exception.Message
}
$out | ConvertTo-Json -Depth 5 -Compress
)PS";

} // namespace kelvoranth
