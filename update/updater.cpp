/*
 * Holds the updater's decisions without the window: the fixed files in the run directory, the
 * version decision and its status rows, the size and progress texts, the background release check
 * and what happens to a downloaded archive. RunReleaseCheck reads the release page, compares
 * versions, then resolves the notes' share link and hands the fetched notes to the caller. Between
 * these steps it asks the caller's wait hook whether to go on, so a closed window can stop it.
 * InstallDownloadedArchive chains the download result, the record match, the signature check and
 * the install, and keeps the first step that failed.
 */
#include "update/updater.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/fetch.h"
#include "common/release.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "update/install.h"
#include "update/release_signature.h"
#include "update/share_link.h"

namespace update {

using namespace common::literals;

Text NotesPath(const Text& runDirectory) { return common::AsText(runDirectory) + "\\1.txt"; }
Text ArchivePath(const Text& runDirectory) { return common::AsText(runDirectory) + "\\1.zip"; }
Text VelmoraCommandLine(const Text& runDirectory) {
  return common::AsText(runDirectory) + "\\Velmora.exe";
}

// Only an empty remote version gives Unknown. The rest is exact byte equality with no ordering, so
// an older or differently spaced remote version also counts as NewRelease.
ReleaseState CompareVersions(const Text& localVersion, const Text& remoteVersion) {
  const Text remote = common::AsText(remoteVersion);
  if (remote.empty()) return ReleaseState::Unknown;
  return common::AsText(localVersion) == remote ? ReleaseState::UpToDate : ReleaseState::NewRelease;
}

bool UpdateButtonEnabled(const Text& localVersion, const Text& remoteVersion) {
  return CompareVersions(localVersion, remoteVersion) != ReleaseState::UpToDate;
}

Text FetchingRow() { return "正在获取信息,请稍后…"_gbk; }
Text NewReleaseRow() { return "发现更新内容,请稍后…"_gbk; }
Text UpToDateRow() { return "你当前使用的是最新版本！"_gbk; }
Text UnknownRow() { return "无法获取更新信息,请检查网络后重试！"_gbk; }

std::vector<Text> NotesItems(std::string_view notesBytes) {
  return common::Split(common::AsText(notesBytes), "\r\n");
}

Text KilobyteText(double bytes) {
  // Without this guard, NaN or infinity would print as "nan" or "inf".
  if (!std::isfinite(bytes)) return "0";
  // std::round rounds halves away from zero. The sizes are whole bytes, so bytes * 100 / 1024
  // is exact in a double and the rounding sees the true value.
  const double hundredths = std::round(bytes * 100.0 / 1024.0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.13g", hundredths / 100.0);
  Text text = buffer;
  // A small negative size such as -1 rounds to -0, which %g would print as "-0".
  if (text == "-0") text = "0";
  return text;
}

Text SizeLabelText(double totalSize) { return "文件大小："_gbk + KilobyteText(totalSize) + "KB"; }

ProgressView ProgressOf(std::int64_t doneBytes, double totalSize) {
  ProgressView view;
  double percent = 0.0;
  if (totalSize > 0.0 && std::isfinite(totalSize)) {
    // One division of the exact product: a quarter of the bytes is 25 exactly, never 24.99….
    percent = static_cast<double>(doneBytes) * 100.0 / totalSize;
  }
  // Written as a negated comparison so that a NaN also falls to 0, along with negative done
  // counts.
  if (!(percent > 0.0)) percent = 0.0;
  // Worked example: 3000 of 2048 bytes gives 146.48, so the label reads "146%" while the bar is
  // capped at 100; 512 of 2048 gives exactly 25.
  const double whole = std::floor(percent);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.0f", whole);
  view.label = "下载进度："_gbk + buffer + "%";
  view.position = std::min(percent, 100.0);
  return view;
}

ReleaseCheckEnd RunReleaseCheck(const ReleaseCheckHooks& hooks) {
  // A false result stops the check before any row is added.
  if (!hooks.wait(1000)) return ReleaseCheckEnd::Stopped;
  hooks.appendRow(FetchingRow());

  const Text page = common::AsText(common::FetchPage(common::ReleasePageUrl()));
  const Text remote = common::RemoteVersionOf(page);
  const Text local = common::ReadLocalVersion();
  // A zero wait only asks whether to go on. After a fetch that may have taken long, it keeps a
  // closed window from getting a row.
  if (!hooks.wait(0)) return ReleaseCheckEnd::Stopped;

  switch (CompareVersions(local, remote)) {
    case ReleaseState::Unknown:
      hooks.appendRow(UnknownRow());
      return ReleaseCheckEnd::Unknown;
    case ReleaseState::UpToDate:
      hooks.appendRow(UpToDateRow());
      return ReleaseCheckEnd::UpToDate;
    case ReleaseState::NewRelease:
      break;
  }

  hooks.appendRow(NewReleaseRow());
  const Text value = common::NotesShareValue(page);
  // The notes are fetched with the whole resolved record as the address.
  const Text record = ResolveShareLink(ShareAddress(value));
  if (!hooks.wait(100)) return ReleaseCheckEnd::Stopped;
  const std::string notes = common::FetchPage(record);
  if (!hooks.wait(100)) return ReleaseCheckEnd::Stopped;
  // If storeNotes refuses, the check reports Stopped rather than NotesStored.
  if (!hooks.storeNotes(notes)) return ReleaseCheckEnd::Stopped;
  return ReleaseCheckEnd::NotesStored;
}

namespace {

// Accepts ASCII digits only, so a sign or spaces make the record's size field unusable and its
// check is skipped. The cast to unsigned char keeps GBK bytes valid for std::isdigit.
bool IsNumber(const Text& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!std::isdigit(c)) return false;
  }
  return true;
}

}  // namespace

bool ArchiveMatchesRecord(const Text& archivePath, const LinkRecord& fields) {
  const std::filesystem::path native = platform::NativePath(archivePath);
  const platform::NodeInfo info = platform::Inspect(native);
  if (info.kind != platform::NodeKind::File) return false;
  // Each check applies only when its field is well formed, so a record with neither field accepts
  // any existing file.
  if (IsNumber(fields.size)) {
    if (info.size != common::ToInteger(fields.size)) return false;
  }
  if (IsMd5Text(fields.md5)) {
    const std::string md5 = FileMd5(native.string());
    // An empty digest is taken as an unreadable file and fails the match.
    if (md5.empty() || !common::Equals(md5, fields.md5, /*ignoreCase=*/true)) return false;
  }
  return true;
}

Text FailedStepRow(FailedStep step) {
  switch (step) {
    case FailedStep::None:
      return Text();
    case FailedStep::Network:
      return "更新失败：下载中断,请检查网络"_gbk;
    case FailedStep::SizeOrMd5:
      return "更新失败：文件大小或校验码不符"_gbk;
    case FailedStep::Signature:
      return "更新失败：更新包签名无效"_gbk;
    case FailedStep::DamagedArchive:
      return "更新失败：更新包已损坏"_gbk;
    case FailedStep::NoSpace:
      return "更新失败：磁盘空间不足"_gbk;
    case FailedStep::Install:
      return "更新失败：文件无法替换,已恢复原版本"_gbk;
  }
  return Text();
}

Text InstallingRow() { return "正在安装更新,请勿关闭窗口…"_gbk; }

FailedStep FailedStepOfDownload(const DownloadOutcome& outcome) {
  // The facility words a mismatch with the record as "... differs from the record's".
  if (outcome.reason.find("differs from the record") != std::string::npos) {
    return FailedStep::SizeOrMd5;
  }
  // Matches the C library's text for a full disk, as the download reports it. A record mismatch is
  // tested first, so it wins when both texts appear.
  if (outcome.reason.find(std::strerror(ENOSPC)) != std::string::npos) return FailedStep::NoSpace;
  return FailedStep::Network;
}

InstallVerdict InstallDownloadedArchive(const DownloadOutcome& outcome,
                                        const LinkRecord& linkRecord, const ReleaseClaim& claim,
                                        std::string_view publicKeyPem, const Text& archivePath,
                                        const Text& runDirectory) {
  InstallVerdict verdict;
  bool usable = false;
  // A completed download is not checked against the record here. Only an archive left from an
  // earlier run must match the record first.
  switch (outcome.result) {
    case DownloadResult::Completed:
      usable = true;
      break;
    case DownloadResult::GivenUp:
      usable = ArchiveMatchesRecord(archivePath, linkRecord);
      if (!usable) {
        verdict.failedStep = FailedStep::SizeOrMd5;
        verdict.reason = "the archive left from an earlier run does not match the record";
      }
      break;
    case DownloadResult::Failed:
      verdict.failedStep = FailedStepOfDownload(outcome);
      verdict.reason = "download failed: " + outcome.reason;
      break;
  }
  const std::string archive = platform::NativePath(archivePath).string();
  if (usable) {
    const SignatureCheck check =
        CheckReleaseSignature(publicKeyPem, archive, claim.version, claim.signature);
    if (check != SignatureCheck::Valid) {
      usable = false;
      // An archive the signature check cannot read is reported as damaged; every other invalid
      // result is a signature failure.
      verdict.failedStep =
          check == SignatureCheck::Unreadable ? FailedStep::DamagedArchive : FailedStep::Signature;
      verdict.reason = "the release signature is not valid";
    }
  }
  if (usable) {
    const InstallOutcome installed =
        InstallArchive(archive, platform::NativePath(runDirectory).string(),
                       /*removeArchiveWhenDone=*/true);
    verdict.installed = installed.result == InstallResult::Installed;
    if (!verdict.installed) {
      verdict.reason = "install failed: " + installed.reason;
      if (installed.result == InstallResult::Damaged) {
        verdict.failedStep = FailedStep::DamagedArchive;
      } else if (installed.reason.find(std::strerror(ENOSPC)) != std::string::npos) {
        verdict.failedStep = FailedStep::NoSpace;
      } else {
        verdict.failedStep = FailedStep::Install;
      }
    }
  }
  // Runs on every path, so a rejected or failed archive is not left for a later run to pick up as
  // a given-up download.
  platform::DeleteFileAt(archivePath);
  return verdict;
}

}  // namespace update
