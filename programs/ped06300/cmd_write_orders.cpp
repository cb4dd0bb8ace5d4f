// `ped06300 write-orders FOLDER HANDHELD_NAME`: the import's data path
// without the screen: loads FOLDER's PEDIDO.pdb and ITEMPEDIDO.pdb into the
// two tables and writes the day's order file into FOLDER.
#include "commands.h"

#include "import/import_folder_lock.h"
#include "import/batch_id.h"
#include "import/order_components.h"
#include "import/order_file.h"
#include "import/relaciona.h"

#include <QDate>
#include <QLocale>

#include <cstdio>
#include <optional>

namespace ped::cli {

namespace {

void declareWriteOrders(QCommandLineParser &) {}

int runWriteOrders(const Arguments &args)
{
    const std::vector<std::string> words = args.positional();
    if (words.size() != 2) {
        std::fprintf(stderr, "uso: ped06300 write-orders PASTA NOME_DO_PALM\n");
        return 2;
    }
    const std::string &folder = words[0];
    const std::string &handheldName = words[1];

    // The folder is held as an import holds it, so that an import under way
    // there never has its copies read, or its journal written, by this one.
    std::optional<ImportFolderLock> lock;
    try {
        lock.emplace(folder, "ped06300 write-orders");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ped06300 write-orders: %s\n", e.what());
        return 1;
    }

    // The components as the screen declares them.
    TClientDataSet cdsPedido = newCdsPedido();
    TClientDataSet cdsItemPedido = newCdsItemPedido();
    TPDBDataSet pdsPedido = newPdsPedido();
    TPDBDataSet pdsItemPedido = newPdsItemPedido();

    // The load keeps its failures to itself and leaves the table closed; a
    // half-loaded import must not reach the order file.
    const std::string orderFailure = Relaciona_PDB_Componente(cdsPedido, pdsPedido, folder);
    const std::string itemFailure = Relaciona_PDB_Componente(cdsItemPedido, pdsItemPedido, folder);
    if (!cdsPedido.Active() || !cdsItemPedido.Active()) {
        const std::string &reason = !cdsPedido.Active() ? orderFailure : itemFailure;
        std::fprintf(stderr, "ped06300 write-orders: %s\n", reason.c_str());
        return 1;
    }

    const QDate today = QDate::currentDate();
    const std::string pattern = QLocale().dateFormat(QLocale::ShortFormat).toStdString();
    // The two files just loaded are the batch.
    const std::string batch = batchIdOf(pdsPedido.BytesHash(), pdsItemPedido.BytesHash());
    const OrderFileOutcome written = Gera_Arquivo_Pedidos(folder, handheldName,
                                                          Date{today.year(), today.month(), today.day()},
                                                          pattern, cdsPedido, cdsItemPedido, batch);
    if (written.alreadyWritten)
        std::fprintf(stderr, "ped06300 write-orders: estes pedidos já estavam em %s; nada foi gravado de novo.\n",
                     written.orderFile.c_str());
    if (!written.orderFile.empty())
        std::printf("%s\n", written.orderFile.c_str());
    return 0;
}

} // namespace

extern const Command kWriteOrdersCommand;
const Command kWriteOrdersCommand = {
    "write-orders", "lê PEDIDO.pdb e ITEMPEDIDO.pdb de uma pasta e grava o arquivo de pedidos do dia",
    &declareWriteOrders, &runWriteOrders,
    "uso: ped06300 write-orders PASTA NOME_DO_PALM\n"
    "\n"
    "Carrega PEDIDO.pdb e ITEMPEDIDO.pdb da PASTA (sem diferença entre maiúsculas\n"
    "e minúsculas no nome do arquivo) e grava na mesma PASTA o arquivo de pedidos\n"
    "do dia, NOME_DO_PALM_PEDIDOS_ddmmaaaa.txt: uma linha por pedido, seguida das\n"
    "linhas dos seus itens, cada linha terminada por CR LF. Se o arquivo do dia já\n"
    "existe, as novas linhas vão ao seu final. A data de entrega sai no formato\n"
    "de data curta pt_BR (dd/MM/aaaa).\n"
    "\n"
    "Os mesmos dois bancos vão uma vez só aos arquivos de pedidos: o diário\n"
    "NOME_DO_PALM_PEDIDOS.journal, na mesma PASTA, guarda cada lote gravado, e\n"
    "um lote já gravado não é gravado de novo (o aviso vai para a saída de erros).\n"
    "\n"
    "Mostra o caminho do arquivo gravado; sem nenhum pedido, não grava nada e não\n"
    "mostra nada. Se um dos bancos não pode ser lido, termina com código 1 e a\n"
    "mensagem do erro (arquivo, registro e motivo), sem gravar nada."};

} // namespace ped::cli
