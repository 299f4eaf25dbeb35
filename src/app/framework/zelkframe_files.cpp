// The main frame's data-file container, preferences, backup, closing questions and printing.
// Placeholders until those modules are written: nothing is read, written or asked.
#include "app/framework/zelkframe.h"

CZelkDoc* CZelkFrame::OpenDataFile(const QString& /*path*/) { return nullptr; }
bool CZelkFrame::SaveDataFile(const QString& /*path*/) { return false; }
bool CZelkFrame::ExportText(const QString& /*path*/) { return false; }
int CZelkFrame::CompareVersion(std::uint32_t /*fileVersion*/) const { return 0; }
bool CZelkFrame::CreateViewFromFile(CZelkDoc* /*doc*/, int /*kind*/, DataFileContext* /*ctx*/) { return false; }

void CZelkFrame::ReadPreferences(QString* /*pPath*/) {}
void CZelkFrame::WritePreferences(const QString* /*pPath*/) {}
bool CZelkFrame::StartUp(CCommandLineInfo& /*cmdInfo*/) { return CreateMainWindow(); }
bool CZelkFrame::OnFirstIdle(long /*count*/) { return false; }
void CZelkFrame::StartBackupTimer() {}
void CZelkFrame::StopBackup() {}
void CZelkFrame::RenameBackupFile(const QString& /*backupPath*/) {}
void CZelkFrame::OnBackupTick() {}
bool CZelkFrame::ConfirmClose() { return true; }
void CZelkFrame::OnFilePrint() {}
void CZelkFrame::OnPrefBackup() {}
bool CZelkFrame::OnFileCommand(unsigned /*id*/) { return false; }
bool CZelkFrame::OnUpdateFileCommand(CCmdUI& /*ui*/) { return false; }
