#pragma once
// TBtnPesquisa: the lookup button beside a code box. Pressed, it runs
//
//   1. OnBeforePesq(sender, flag): the screen prepares the query (closes it,
//      sets its parameters). Setting flag to false cancels the lookup there,
//      quietly: the handler that refuses has said why itself if it wanted to.
//   2. opens the query of DataSource and, when it has rows, shows them in a
//      modal list titled Title (double-click, Enter or "OK" picks, Esc or
//      "Cancelar" cancels; Tab goes from the list to "OK" and "Cancelar"),
//      standing on the row whose first column is the code already in
//      Associate; with no rows it shows EmptyError as an error instead;
//   3. after a pick, with the query standing on the picked row,
//      OnAfterPesq(sender).
// However it ends, the focus then goes back to Associate, its text selected
// when it is a line edit.
//
// The press runs through the host's event guard: a failure in a handler or
// in the query is shown once and stops the lookup. Tab reaches the button;
// Space or Enter presses it.
#include <QDialog>
#include <QPointer>
#include <QToolButton>

#include <functional>

class QTableView;

namespace ped::host {

class TADOIBQuery;
class TDataSource;

class TBtnPesquisa : public QToolButton {
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget *parent = nullptr);

    QPointer<QWidget> Associate;
    QString Title;
    QPointer<TDataSource> DataSource;
    QString EmptyError;
    std::function<void(QObject *sender, bool &flag)> OnBeforePesq;
    std::function<void(QObject *sender)> OnAfterPesq;

    // The picture, as TButtonFlat takes it (a strip of two 16 x 16 images).
    void setPicture(const QPixmap &picture);

    // The press without the guard: failures pass to the caller.
    void Pesquisa();

private:
    TADOIBQuery *query() const;
};

// The modal list of a lookup. Its view is named "grdPesquisa".
class LookupDialog : public QDialog {
    Q_OBJECT
public:
    LookupDialog(TADOIBQuery *query, const QString &title, QWidget *parent);
    // The picked row of the query, -1 when none.
    int pickedRow() const;
    QTableView *view() const { return m_view; }

private:
    QTableView *m_view;
};

} // namespace ped::host
