/*
 * Gives the AI scripts their training and barrack-upgrade decisions. TrainSquadList sorts the
 * units of a squad list into training, trainable and other units, weighs the counts against two
 * thresholds, then sends one group to train and another into a given object and regroups both
 * through their army. PlayerNeedsTraining compares the average unit level of a player with that of
 * its enemies, and UpgradeBestBarrack orders the next level for the busiest barrack that can take
 * one. The natives near the end only move script values to and from these functions. Ending a
 * command can run scripts that remove units, so the code holds handles and looks the unit up again
 * after such calls.
 */
#include "game/ai/Training.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXBuildingKinds.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjList.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"

#include "zovm/base/SyncGuard.h"

namespace {

// cos and sin of a x 0.01745277777777778 for a = 0..359, pinned so that no
// machine's mathematics library changes where a unit walks.
constexpr std::array<std::array<double, 2>, 360> TRAIN_ANGLES = {{
    {0x1.0000000000000p+0, 0x0.0p+0}, {0x1.ffec09cc85950p-1, 0x1.1dee8a1aeaa4ep-6},
    {0x1.ffb028c08ebf4p-1, 0x1.1de364426ea9ep-5}, {0x1.ff4c618765adfp-1, 0x1.acb938a4f7b88p-5},
    {0x1.fec0bbe8c9208p-1, 0x1.1db6cf7c0d184p-4}, {0x1.fe0d42c85117cp-1, 0x1.64fabb4d18b23p-4},
    {0x1.fd3204249578cp-1, 0x1.ac22d13184ef5p-4}, {0x1.fc2f111616b20p-1, 0x1.f32984c0ddcecp-4},
    {0x1.fb047dcde8793p-1, 0x1.1d04a6168b6a4p-3}, {0x1.f9b261941ebb3p-1, 0x1.405e50588c6edp-3},
    {0x1.f838d6c5fcdedp-1, 0x1.639eff7f89aefp-3}, {0x1.f697fad3e77ddp-1, 0x1.86c3f3d744381p-3},
    {0x1.f4cfee3f18bdap-1, 0x1.a9ca6fd505901p-3}, {0x1.f2e0d49717752p-1, 0x1.ccafb84e53b13p-3},
    {0x1.f0cad476f152bp-1, 0x1.ef7114af7598fp-3}, {0x1.ee8e178238398p-1, 0x1.0905e798e2142p-2},
    {0x1.ec2aca61c3120p-1, 0x1.1a3e9a88e18d6p-2}, {0x1.e9a11cc0324eap-1, 0x1.2b614b627eeddp-2},
    {0x1.e6f14146386acp-1, 0x1.3c6ca417d202cp-2}, {0x1.e41b6d96a6acdp-1, 0x1.4d5f506cf0af8p-2},
    {0x1.e11fda4a3e7b8p-1, 0x1.5e37fe127695ep-2}, {0x1.ddfec2eb47997p-1, 0x1.6ef55cbfe6573p-2},
    {0x1.dab865f0eb9f1p-1, 0x1.7f961e4de25e2p-2}, {0x1.d74d04ba570f2p-1, 0x1.9018f6d03b28ap-2},
    {0x1.d3bce389a0680p-1, 0x1.a07c9cafd1066p-2}, {0x1.d008497e75970p-1, 0x1.b0bfc8c4474a0p-2},
    {0x1.cc2f809090374p-1, 0x1.c0e1366d86ea8p-2}, {0x1.c832d589f10c5p-1, 0x1.d0dfa3ad0e980p-2},
    {0x1.c4129800e32a9p-1, 0x1.e0b9d13f0e4abp-2}, {0x1.bfcf1a51c7450p-1, 0x1.f06e82b34c56bp-2},
    {0x1.bb68b198a79d1p-1, 0x1.fffc7e85d2137p-2}, {0x1.b6dfb5aa95136p-1, 0x1.07b1471baf15dp-1},
    {0x1.b234810ecddf9p-1, 0x1.0f4fbf32cd557p-1}, {0x1.ad6770f7ae761p-1, 0x1.16d90f718a748p-1},
    {0x1.a878e53b6d2a6p-1, 0x1.1e4ca1677ab93p-1}, {0x1.a369404ca11ddp-1, 0x1.25a9e0563b0a1p-1},
    {0x1.9e38e73295106p-1, 0x1.2cf0393d0a1c5p-1}, {0x1.98e8418166ad1p-1, 0x1.341f1ae43ee28p-1},
    {0x1.9377b951f2ee2p-1, 0x1.3b35f5e89b56cp-1}, {0x1.8de7bb39903bfp-1, 0x1.42343cc67abe8p-1},
    {0x1.8838b64196e9ap-1, 0x1.491963e4da88dp-1}, {0x1.826b1bdeb8bafp-1, 0x1.4fe4e1a03cea7p-1},
    {0x1.7c7f5fe8281d6p-1, 0x1.56962e55645f4p-1}, {0x1.7675f88e8fc7fp-1, 0x1.5d2cc46be7399p-1},
    {0x1.704f5e52db73bp-1, 0x1.63a820609a6dap-1}, {0x1.6a0c0bfcd2660p-1, 0x1.6a07c0cfd2c84p-1},
    {0x1.63ac7e9184885p-1, 0x1.704b267f7bc41p-1}, {0x1.5d3135498acbep-1, 0x1.7671d4690334ep-1},
    {0x1.569ab1871b9c8p-1, 0x1.7c7b4fc319018p-1}, {0x1.4fe976cbf4280p-1, 0x1.8267200b422b2p-1},
    {0x1.491e0aaf17442p-1, 0x1.8834cf0f3e621p-1}, {0x1.4238f4d262bf5p-1, 0x1.8de3e8f63f6c6p-1},
    {0x1.3b3abed7fbec7p-1, 0x1.9373fc49f1a71p-1}, {0x1.3423f457943c9p-1, 0x1.98e499ff54ecap-1},
    {0x1.2cf522d386bcfp-1, 0x1.9e35557f65311p-1}, {0x1.25aed9adcf528p-1, 0x1.a365c4af92261p-1},
    {0x1.1e51aa1cdc8f5p-1, 0x1.a8757ffa053e8p-1}, {0x1.16de27203d008p-1, 0x1.ad642255b56c8p-1},
    {0x1.0f54e57528d80p-1, 0x1.b231494e47f7bp-1}, {0x1.07b67b8ae8d56p-1, 0x1.b6dc950bbdcfcp-1},
    {0x1.000381771b563p-1, 0x1.bb65a859ecc14p-1}, {0x1.f07921d3b0f03p-2, 0x1.bfcc28afc3f78p-1},
    {0x1.e0c48a436c718p-2, 0x1.c40fbe365b3acp-1}, {0x1.d0ea75bf5b06ep-2, 0x1.c83013cfcc5dcp-1},
    {0x1.c0ec20b5c23b3p-2, 0x1.cc2cd71dd6516p-1}, {0x1.b0caca688ecccp-2, 0x1.d005b888495afp-1},
    {0x1.a087b4d46fbf6p-2, 0x1.d3ba6b433bebbp-1}, {0x1.90242497baf1ep-2, 0x1.d74aa555079ebp-1},
    {0x1.7fa160d91d2c0p-2, 0x1.dab61f9c0de50p-1}, {0x1.6f00b32e179edp-2, 0x1.ddfc95d443ecep-1},
    {0x1.5e4367814cd42p-2, 0x1.e11dc69c8555dp-1}, {0x1.4d6acbf89f0e3p-2, 0x1.e419737bad46ap-1},
    {0x1.3c7830db221cfp-2, 0x1.e6ef60e575805p-1}, {0x1.2b6ce876e2ae5p-2, 0x1.e99f563f1b0bep-1},
    {0x1.1a4a470685294p-2, 0x1.ec291de3c8272p-1}, {0x1.0911a296be1eap-2, 0x1.ee8c8528c3176p-1},
    {0x1.ef88a5d74cc4cp-3, 0x1.f0c95c61618fep-1}, {0x1.ccc762cbd9c59p-3, 0x1.f2df76e2c05b9p-1},
    {0x1.a9e231cfd0a50p-3, 0x1.f4ceab073f018p-1}, {0x1.86dbcb751582ap-3, 0x1.f696d231bf1cfp-1},
    {0x1.63b6eae4727b9p-3, 0x1.f837c8d0a7299p-1}, {0x1.40764da7133ddp-3, 0x1.f9b16e60a8871p-1},
    {0x1.1d1cb36fd12b6p-3, 0x1.fb03a56f487c5p-1}, {0x1.f359bbc8a8a0bp-4, 0x1.fc2e539d2c08ap-1},
    {0x1.ac5320cc1ae88p-4, 0x1.fd3161a02654ap-1}, {0x1.652b1fb61b251p-4, 0x1.fe0cbb4509991p-1},
    {0x1.1de744ed7e018p-4, 0x1.fec04f713a590p-1}, {0x1.ad1a3e0a126dep-5, 0x1.ff4c102404cdep-1},
    {0x1.1e447c990d0f9p-5, 0x1.ffaff277b46cap-1}, {0x1.1eb0d186d0224p-6, 0x1.ffebeea26d6d0p-1},
    {0x1.849e08d2f52d6p-15, 0x1.fffffff6c8425p-1}, {-0x1.1d2c42a4b981dp-6, 0x1.ffec24e42ef9ap-1},
    {-0x1.1d824be185055p-5, 0x1.ffb05ef6fc767p-1}, {-0x1.ac5833306d25ap-5, 0x1.ff4cb2d85d8a6p-1},
    {-0x1.1d865a00528b1p-4, 0x1.fec1284df3ebap-1}, {-0x1.64ca56d73bb39p-4, 0x1.fe0dca393b105p-1},
    {-0x1.abf2818784840p-4, 0x1.fd32a696aefbap-1}, {-0x1.f2f94da719d83p-4, 0x1.fc2fce7cb50d1p-1},
    {-0x1.1cec98b302709p-3, 0x1.fb05561a46e80p-1}, {-0x1.404652fe7c8d9p-3, 0x1.f9b354b55f8ddp-1},
    {-0x1.6387140dd2dcfp-3, 0x1.f839e4a92acaap-1}, {-0x1.86ac1c2b60f47p-3, 0x1.f6992363f717dp-1},
    {-0x1.a9b2adcae5a72p-3, 0x1.f4d13164ea1e9p-1}, {-0x1.cc980dc037203p-3, 0x1.f2e2323978073p-1},
    {-0x1.ef598375c792dp-3, 0x1.f0cc4c7a9dc86p-1}, {-0x1.08fa2c917b1fcp-2, 0x1.ee8fa9c9deadep-1},
    {-0x1.1a32ee0114496p-2, 0x1.ec2c76ce0551ep-1}, {-0x1.2b55ae435391dp-2, 0x1.e9a2e32fa84b0p-1},
    {-0x1.3c6117491d30cp-2, 0x1.e6f3219572d36p-1}, {-0x1.4d53d4d541606p-2, 0x1.e41d67a031b38p-1},
    {-0x1.5e2c9497041e6p-2, 0x1.e121ede6a4c01p-1}, {-0x1.6eea06447e88cp-2, 0x1.de00eff1153d3p-1},
    {-0x1.7f8adbb4d7c3dp-2, 0x1.dabaac34b1801p-1}, {-0x1.900dc8fa5360fp-2, 0x1.d74f640eae2b9p-1},
    {-0x1.a071847c333c7p-2, 0x1.d3bf5bbf2d684p-1}, {-0x1.b0b4c7106acf2p-2, 0x1.d00ada63ec7efp-1},
    {-0x1.c0d64c1521f22p-2, 0x1.cc3229f2b83e6p-1}, {-0x1.d0d4d18a05141p-2, 0x1.c8359733a89c7p-1},
    {-0x1.e0af182960ef9p-2, 0x1.c41571bb24040p-1}, {-0x1.f063e38107c2fp-2, 0x1.bfd20be3aac95p-1},
    {-0x1.fff1fa0afe1f7p-2, 0x1.bb6bbac76b3e9p-1}, {-0x1.07ac12a2f6b04p-1, 0x1.b6e2d6399eea6p-1},
    {-0x1.0f4a98e6acf1fp-1, 0x1.b237b8bfb163ep-1}, {-0x1.16d3f7b8cd8fcp-1, 0x1.ad6abf8a315d3p-1},
    {-0x1.1e4798a7c9daep-1, 0x1.a87c4a6d8c699p-1}, {-0x1.25a4e6f413d7ap-1, 0x1.a36cbbda960fdp-1},
    {-0x1.2ceb4f9bb7831p-1, 0x1.9e3c78d6dabe6p-1}, {-0x1.341a4165d1597p-1, 0x1.98ebe8f4bf3a4p-1},
    {-0x1.3b312cede1394p-1, 0x1.937b764b6d261p-1}, {-0x1.422f84aef8bf9p-1, 0x1.8deb8d6e8d424p-1},
    {-0x1.4914bd0ec440ap-1, 0x1.883c9d65d00c0p-1}, {-0x1.4fe04c686d7dep-1, 0x1.826f17a445636p-1},
    {-0x1.5691ab1757423p-1, 0x1.7c836fff83e5ap-1}, {-0x1.5d285381b10cep-1, 0x1.767a1ca6a0ac9p-1},
    {-0x1.63a3c222e1f92p-1, 0x1.70539618f8271p-1}, {-0x1.6a037595ca10bp-1, 0x1.6a10571cc8c28p-1},
    {-0x1.7046ee9ed93f0p-1, 0x1.63b0dcb5a020fp-1}, {-0x1.766db035fb196p-1, 0x1.5d35a61a9b9b2p-1},
    {-0x1.7c773f9056b75p-1, 0x1.569f34ac7cd09p-1}, {-0x1.82632429e1d8bp-1, 0x1.4fee0beb930c7p-1},
    {-0x1.8830e7cec6992p-1, 0x1.4922b16d7a47ep-1}, {-0x1.8de016a49af6ep-1, 0x1.423dacd2b0967p-1},
    {-0x1.93703f3369734p-1, 0x1.3b3f87bc02ce2p-1}, {-0x1.98e0f26e8a1acp-1, 0x1.3428cdbfd13aep-1},
    {-0x1.9e31c3bd4b417p-1, 0x1.2cfa0c5f2d37ap-1}, {-0x1.a36249036948dp-1, 0x1.25b3d2fad0831p-1},
    {-0x1.a8721aa954c57p-1, 0x1.1e56b2c7ef2eap-1}, {-0x1.ad60d3a4465f1p-1, 0x1.16e33ec4e504cp-1},
    {-0x1.b22e117e1fc9ep-1, 0x1.0f5a0badbf4a4p-1}, {-0x1.b6d9745d193c4p-1, 0x1.07bbaff0a3bf0p-1},
    {-0x1.bb629f0b3ac71p-1, 0x1.0008c3a215c4bp-1}, {-0x1.bfc936fda0fbdp-1, 0x1.f083c0e2352dbp-2},
    {-0x1.c40ce45b8c4eep-1, 0x1.e0cf43367b010p-2}, {-0x1.c82d52053aaa1p-1, 0x1.d0f547c0e9fccp-2},
    {-0x1.cc2a2d9a8aa55p-1, 0x1.c0f70aedd37f5p-2}, {-0x1.d003278167e24p-1, 0x1.b0d5cbfd40f21p-2},
    {-0x1.d3b7f2ec0009ep-1, 0x1.a092ccea0f014p-2}, {-0x1.d74845debff04p-1, 0x1.902f5250d2559p-2},
    {-0x1.dab3d93618670p-1, 0x1.7faca35687c57p-2}, {-0x1.ddfa68ac0a4bap-1, 0x1.6f0c098f11f6fp-2},
    {-0x1.e11bb2dd79624p-1, 0x1.5e4ed0e3866fap-2}, {-0x1.e417794f45933p-1, 0x1.4d7647784c132p-2},
    {-0x1.e6ed80732a252p-1, 0x1.3c83bd930d157p-2}, {-0x1.e99d8fac62930p-1, 0x1.2b7885807e68ap-2},
    {-0x1.ec27715414a0ap-1, 0x1.1a55f379feb1dp-2}, {-0x1.ee8af2bd7f55ep-1, 0x1.091d5d8b0ed37p-2},
    {-0x1.f0c7e439ee8d6p-1, 0x1.efa036ed4c3ddp-3}, {-0x1.f2de191c72c74p-1, 0x1.ccdf0d38c882bp-3},
    {-0x1.f4cd67bd5cf5ep-1, 0x1.a9f9f3bb460aap-3}, {-0x1.f695a97d7dffep-1, 0x1.86f3a304d3f7ap-3},
    {-0x1.f836bac929b4cp-1, 0x1.63ced63c8c656p-3}, {-0x1.f9b07b1afcfa4p-1, 0x1.408e4aea101c9p-3},
    {-0x1.fb02ccfe66f92p-1, 0x1.1d34c0bed2d50p-3}, {-0x1.fc2d9611f517ep-1, 0x1.f389f2be788f5p-4},
    {-0x1.fd30bf0961952p-1, 0x1.ac83705744b2dp-4}, {-0x1.fe0c33af64992p-1, 0x1.655b8412414f5p-4},
    {-0x1.febfe2e74798ep-1, 0x1.1e17ba54a3892p-4}, {-0x1.ff4bbeae3aecfp-1, 0x1.ad7b435fb9c90p-5},
    {-0x1.ffafbc1c6d808p-1, 0x1.1ea594e55cb86p-5}, {-0x1.ffebd365e682ap-1, 0x1.1f7318e862fc4p-6},
    {-0x1.ffffffdb21094p-1, 0x1.849e08cbf6175p-14}, {-0x1.ffec3fe96999fp-1, -0x1.1c69fb2443b8fp-6},
    {-0x1.ffb0951afd904p-1, -0x1.1d21337653a1ep-5}, {-0x1.ff4d0416ec602p-1, -0x1.abf72dac76352p-5},
    {-0x1.fec194a0bab65p-1, -0x1.1d55e47a50199p-4}, {-0x1.fe0e5197c77ddp-1, -0x1.6499f25485e87p-4},
    {-0x1.fd3348f672d78p-1, -0x1.abc231ce1b628p-4}, {-0x1.fc308bd107131p-1, -0x1.f2c9167b5e773p-4},
    {-0x1.fb062e5463c0fp-1, -0x1.1cd48b45371adp-3}, {-0x1.f9b447c46af64p-1, -0x1.402e5598e4766p-3},
    {-0x1.f83af27a30e35p-1, -0x1.636f288f4ee12p-3}, {-0x1.f69a4be1ede04p-1, -0x1.869444716c92cp-3},
    {-0x1.f4d27478b318cp-1, -0x1.a99aebb171c5dp-3}, {-0x1.f2e38fc9e2053p-1, -0x1.cc80632184ed4p-3},
    {-0x1.f0cdc46c66e35p-1, -0x1.ef41f22a438c5p-3}, {-0x1.ee913bffb665ep-1, -0x1.08ee718089ae1p-2},
    {-0x1.ec2e23288ed75p-1, -0x1.1a27416f1dc94p-2}, {-0x1.e9a4a98d7cf08p-1, -0x1.2b4a11196105dp-2},
    {-0x1.e6f501d324a8ap-1, -0x1.3c558a6f04121p-2}, {-0x1.e41f61984e488p-1, -0x1.4d485931918acp-2},
    {-0x1.e1240171b8109p-1, -0x1.5e212b0ef5d68p-2}, {-0x1.de031ce5acc42p-1, -0x1.6edeafbbe09bfp-2},
    {-0x1.dabcf2675f733p-1, -0x1.7f7f990dfdc4cp-2}, {-0x1.d751c3520cde3p-1, -0x1.90029b160401bp-2},
    {-0x1.d3c1d3e3e2d58p-1, -0x1.a0666c3996c7fp-2}, {-0x1.d00d6b38adfafp-1, -0x1.b0a9c54cf9c24p-2},
    {-0x1.cc34d3444e4e6p-1, -0x1.c0cb61ac93b61p-2}, {-0x1.c83858ccf2f4cp-1, -0x1.d0c9ff563ede2p-2},
    {-0x1.c4184b651dad0p-1, -0x1.e0a45f0264c25p-2}, {-0x1.bfd4fd656e696p-1, -0x1.f059443ce396ap-2},
    {-0x1.bb6ec3e63789fp-1, -0x1.ffe7757dbb310p-2}, {-0x1.b6e5f6b8db381p-1, -0x1.07a6de20bfd48p-1},
    {-0x1.b23af060f2672p-1, -0x1.0f457290c7dcep-1}, {-0x1.ad6e0e0d3e039p-1, -0x1.16cedff606810p-1},
    {-0x1.a87faf9062dd1p-1, -0x1.1e428fddca229p-1}, {-0x1.a370375970dc4p-1, -0x1.259fed8759e8fp-1},
    {-0x1.9e400a6c361a5p-1, -0x1.2ce665ef8f1e6p-1}, {-0x1.98ef90595e72bp-1, -0x1.341567dc4bce2p-1},
    {-0x1.937f3336602c4p-1, -0x1.3b2c63e7cdc02p-1}, {-0x1.8def5f95365c1p-1, -0x1.422acc8bdcee2p-1},
    {-0x1.8840847be9a52p-1, -0x1.4910162cd496ap-1}, {-0x1.8273135be7ffbp-1, -0x1.4fdbb724860cap-1},
    {-0x1.7c8780092c349p-1, -0x1.568d27ccf46f1p-1}, {-0x1.767e40b135bc4p-1, -0x1.5d23e28ae86f1p-1},
    {-0x1.7057cdd1d1b72p-1, -0x1.639f63d85b533p-1}, {-0x1.6a14a22fb5b60p-1, -0x1.69ff2a4eb8674p-1},
    {-0x1.63b53acced0f2p-1, -0x1.7042b6b0f40bap-1}, {-0x1.5d3a16df197e1p-1, -0x1.76698bf5779bcp-1},
    {-0x1.56a3b7c587d18p-1, -0x1.7c732f4fe1648p-1}, {-0x1.4ff2a0ff196d4p-1, -0x1.825f283a97e88p-1},
    {-0x1.4927582003691p-1, -0x1.882d00802fb2ep-1}, {-0x1.424264c764187p-1, -0x1.8ddc4444a2febp-1},
    {-0x1.3b445094afcfdp-1, -0x1.936c820e5a754p-1}, {-0x1.342da71cf5b0ep-1, -0x1.98dd4acf06591p-1},
    {-0x1.2cfef5dffd5f1p-1, -0x1.9e2e31ec47625p-1}, {-0x1.25b8cc3d3e6dfp-1, -0x1.a35ecd4826a62p-1},
    {-0x1.1e5bbb68b268ep-1, -0x1.a86eb5495bde8p-1}, {-0x1.16e8565f82523p-1, -0x1.ad5d84e3616c4p-1},
    {-0x1.0f5f31dc907cap-1, -0x1.b22ad99e5573ep-1}, {-0x1.07c0e44cdfa2bp-1, -0x1.b6d6539ea775dp-1},
    {-0x1.000e05c3d824ap-1, -0x1.bb5f95ac91caap-1}, {-0x1.f08e5fded8ad0p-2, -0x1.bfc6453b5e6d3p-1},
    {-0x1.e0d9fc1839962p-2, -0x1.c40a0a7076815p-1}, {-0x1.d10019b1bb15bp-2, -0x1.c82a902a3c0adp-1},
    {-0x1.c101f515ba521p-2, -0x1.cc278406ad4bap-1}, {-0x1.b0e0cd825d546p-2, -0x1.d0009669d144cp-1},
    {-0x1.a09de4f0ae658p-2, -0x1.d3b57a83ecd99p-1}, {-0x1.903a7ffb80ec7p-2, -0x1.d745e6578019ap-1},
    {-0x1.7fb7e5c621c29p-2, -0x1.dab192bf0b3a0p-1}, {-0x1.6f175fe2d4f70p-2, -0x1.ddf83b729ac9cp-1},
    {-0x1.5e5a3a3922ff0p-2, -0x1.e1199f0d1ab41p-1}, {-0x1.4d81c2ebf7539p-2, -0x1.e4157f116fa4dp-1},
    {-0x1.3c8f4a3f9280fp-2, -0x1.e6eb9fef566abp-1}, {-0x1.2b84227f51b10p-2, -0x1.e99bc90808f48p-1},
    {-0x1.1a619fe34dbabp-2, -0x1.ec25c4b2a88e1p-1}, {-0x1.09291875d3c5cp-2, -0x1.ee8960406d03ap-1},
    {-0x1.efb7c7f173295p-3, -0x1.f0c66c009858ep-1}, {-0x1.ccf6b7951f0ffp-3, -0x1.f2dcbb442ec4ap-1},
    {-0x1.aa11b59764e74p-3, -0x1.f4cc246172a66p-1}, {-0x1.870b7a867ebcep-3, -0x1.f69480b724313p-1},
    {-0x1.63e6c187d691ap-3, -0x1.f835acaf8489fp-1}, {-0x1.40a64821822fap-3, -0x1.f9af87c31c1d8p-1},
    {-0x1.1d4cce038f8b3p-3, -0x1.fb01f47b43f77p-1}, {-0x1.f3ba29a24be1ap-4, -0x1.fc2cd87471e67p-1},
    {-0x1.acb3bfd300917p-4, -0x1.fd301c6047403p-1}, {-0x1.658be86189737p-4, -0x1.fe0bac07621cdp-1},
    {-0x1.1e482fb17bf12p-4, -0x1.febf764af0e41p-1}, {-0x1.addc48a5ea4d1p-5, -0x1.ff4b6d26080e4p-1},
    {-0x1.1f06ad275a270p-5, -0x1.ffaf85aeb9fcep-1}, {-0x1.2035603f9c379p-6, -0x1.ffebb816f0d6cp-1},
    {-0x1.237686903bb5dp-13, -0x1.ffffffad0a54cp-1}, {0x1.1ba7b3999044cp-6, -0x1.ffec5adc3574ep-1},
    {0x1.1cc01b00ddfc3p-5, -0x1.ffb0cb2c920acp-1}, {0x1.ab9628191662dp-5, -0x1.ff4d5543122c6p-1},
    {0x1.1d256eea07813p-4, -0x1.fec200e11d7cbp-1}, {0x1.64698dc4f90d8p-4, -0x1.fe0ed8e3f65b8p-1},
    {0x1.ab91e2054b498p-4, -0x1.fd33eb43e1068p-1}, {0x1.f298df3dad69ap-4, -0x1.fc3149130cbd3p-1},
    {0x1.1cbc7dcd2a478p-3, -0x1.fb07067c3efc4p-1}, {0x1.40165827c5070p-3, -0x1.f9b53ac140ebbp-1},
    {0x1.63573d03fe98bp-3, -0x1.f83c00390f1f4p-1}, {0x1.867c6ca967ef7p-3, -0x1.f69b744dcbcc8p-1},
    {0x1.a9832988aac68p-3, -0x1.f4d3b77a73a08p-1}, {0x1.cc68b8723df21p-3, -0x1.f2e4ed485562ap-1},
    {0x1.ef2a60ccea5e2p-3, -0x1.f0cf3c4c4c960p-1}, {0x1.08e2b6660e2adp-2, -0x1.ee92ce23bf531p-1},
    {0x1.1a1b94d2fe785p-2, -0x1.ec2fcf715f92ep-1}, {0x1.2b3e73e4a7b48p-2, -0x1.e9a66fd9b02eep-1},
    {0x1.3c49fd898710ap-2, -0x1.e6f6e1ff4dd96p-1}, {0x1.4d3cdd81e198bp-2, -0x1.e4215b7efc59ap-1},
    {0x1.5e15c17a4c27cp-2, -0x1.e12614eb7859bp-1}, {0x1.6ed359260cf98p-2, -0x1.de0549c90e1a2p-1},
    {0x1.7f74565954c8ep-2, -0x1.dabf3888f5636p-1}, {0x1.8ff76d234d725p-2, -0x1.d754228473111p-1},
    {0x1.a05b53e7fc0f4p-2, -0x1.d3c44bf7c0990p-1}, {0x1.b09ec379f4886p-2, -0x1.d00ffbfcb9f37p-1},
    {0x1.c0c07733dc9bcp-2, -0x1.cc377c85524e7p-1}, {0x1.d0bf2d11bc5aep-2, -0x1.c83b1a55cffbbp-1},
    {0x1.e099a5ca1a26cp-2, -0x1.c41b24fed00b0p-1}, {0x1.f04ea4e6e0347p-2, -0x1.bfd7eed71209cp-1},
    {0x1.ffdcf0de09a9dp-2, -0x1.bb71ccf50c62ep-1}, {0x1.07a1a9950ab30p-1, -0x1.b6e9172849df4p-1},
    {0x1.0f404c311e461p-1, -0x1.b23e27f290cb5p-1}, {0x1.16c9c82935779p-1, -0x1.ad715c80d44a8p-1},
    {0x1.1e3d87097bbefp-1, -0x1.a88314a3f0654p-1}, {0x1.259af4100d6c3p-1, -0x1.a373b2c93162ap-1},
    {0x1.2ce17c38911bdp-1, -0x1.9e439bf2a7030p-1}, {0x1.34108e47ae6d7p-1, -0x1.98f337af44346p-1},
    {0x1.3b279ad661174p-1, -0x1.9382f012cbde7p-1}, {0x1.4226145d27757p-1, -0x1.8df331ad8b667p-1},
    {0x1.490b6f3f0bb55p-1, -0x1.88446b83e3914p-1}, {0x1.4fd721d486c0bp-1, -0x1.82770f05a06b7p-1},
    {0x1.5688a4763c0f4p-1, -0x1.7c8b900520e53p-1}, {0x1.5d1f71878d88bp-1, -0x1.768264ae4ed14p-1},
    {0x1.639b058106a3ep-1, -0x1.705c057d67fd5p-1}, {0x1.69fadefa9df30p-1, -0x1.6a18ed3599195p-1},
    {0x1.703e7eb5cc506p-1, -0x1.63b998d76b2afp-1}, {0x1.766567a778e1fp-1, -0x1.5d3e8797044c2p-1},
    {0x1.7c6f1f01b92e4p-1, -0x1.56a83ad23c761p-1}, {0x1.825b2c3d647f0p-1, -0x1.4ff7360687207p-1},
    {0x1.8829192379d39p-1, -0x1.492bfec6b27c9p-1}, {0x1.8dd871d657a69p-1, -0x1.42471cb07d1a4p-1},
    {0x1.9368c4dac4cf1p-1, -0x1.3b49196202c5cp-1}, {0x1.98d9a320c9c8fp-1, -0x1.3432806f01724p-1},
    {0x1.9e2aa00c59b45p-1, -0x1.2d03df55f7068p-1}, {0x1.a35b517dca5dep-1, -0x1.25bdc57518e5bp-1},
    {0x1.a86b4fda1aa89p-1, -0x1.1e60c3ff26100p-1}, {0x1.ad5a361306b25p-1, -0x1.16ed6df014ba7p-1},
    {0x1.b227a1aee9131p-1, -0x1.0f6458019c401p-1}, {0x1.b6d332d06898fp-1, -0x1.07c6189f9c50dp-1},
    {0x1.bb5c8c3df1e7ap-1, -0x1.001347dc62460p-1}, {0x1.bfc35368fc669p-1, -0x1.f098fec99b0d5p-2},
    {0x1.c407307519ec1p-1, -0x1.e0e4b4e8a7cf3p-2}, {0x1.c827ce3ed0995p-1, -0x1.d10aeb91cdee2p-2},
    {0x1.cc24da623e5cep-1, -0x1.c10cdf2d764f1p-2}, {0x1.cffe0541859a1p-1, -0x1.b0ebcef7e38e6p-2},
    {0x1.d3b3020b02716p-1, -0x1.a0a8fce84d861p-2}, {0x1.d74386bf4830cp-1, -0x1.9045ad97c64fbp-2},
    {0x1.daaf4c36e6730p-1, -0x1.7fc32827eabbcp-2}, {0x1.ddf60e27f57b5p-1, -0x1.6f22b6296036ap-2},
    {0x1.e1178b2b695e4p-1, -0x1.5e65a38222196p-2}, {0x1.e41384c22b8dap-1, -0x1.4d8d3e53a0662p-2},
    {0x1.e6e9bf59fa622p-1, -0x1.3c9ad6e0b1f58p-2}, {0x1.e99a02520e40bp-1, -0x1.2b8fbf735c1cdp-2},
    {0x1.ec2417ff83fedp-1, -0x1.1a6d4c4271d8bp-2}, {0x1.ee87cdb18c2f1p-1, -0x1.0934d3570c89ep-2},
    {0x1.f0c4f3b55effep-1, -0x1.efcf58e3c0aefp-3}, {0x1.f2db5d59f4606p-1, -0x1.cd0e61e0dc913p-3},
    {0x1.f4cae0f3801ebp-1, -0x1.aa2977642c5e0p-3}, {0x1.f69357deb1bbcp-1, -0x1.872351fa14f49p-3},
    {0x1.f8349e83b7b2fp-1, -0x1.63feacc65021cp-3}, {0x1.f9ae945905f98p-1, -0x1.40be454d6897dp-3},
    {0x1.fb011be5df7f1p-1, -0x1.1d64db3e066e4p-3}, {0x1.fc2c1ac4a27b3p-1, -0x1.f3ea607420d72p-4},
    {0x1.fd2f79a4d75bap-1, -0x1.ace40f3f4cc40p-4}, {0x1.fe0b244d02290p-1, -0x1.65bc4ca3f1d06p-4},
    {0x1.febf099c363e9p-1, -0x1.1e78a5040577dp-4}, {0x1.ff4b1b8b6c34ap-1, -0x1.ae3d4ddca075bp-5},
    {0x1.ffaf4f2e99e3bp-1, -0x1.1f67c55f01d66p-5}, {0x1.ffeb9cb58c6a8p-1, -0x1.20f7a78c74c98p-6},
}};

// The remainder takes the sign of the dividend, so a negative angle needs one more turn: -30 stays
// -30 and becomes 330, while 725 becomes 5. The result lies in 0..359 for any input, which is what
// keeps the table lookups within bounds.
i32 WrapAngle(i32 angle) {
  const i32 a = angle % 360;
  return a < 0 ? a + 360 : a;
}

// Null for an empty handle as well as for an object that is not a unit. Callers repeat this lookup
// after clearing commands instead of keeping the old pointer.
CVXUnit* TrainingUnit(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle));
}

u32 TrainingNow() { return g_GameTimers ? g_GameTimers->syncManager.CurrentTime : 0; }

// The comparison is exact, case included. HasTrainingCommand relies on these three names, so a
// further training method has to be added here or its units would be sorted as idle ones.
bool IsTrainingMethod(const std::string& method) {
  return method == "train" || method == "waitarmytrain" || method == "unittrain";
}

// The limit less one of the unit's player ("maxtrainlevel" under the game's
// name; 0 when missing).
i32 TrainingLimit(const CVXUnit& unit) {
  // The key counts players from 1, the unit from 0. A setting of 10 gives a limit of 9, so a unit
  // of level 8 may still train and one of level 9 may not. A missing setting gives -1, which
  // CanTrain refuses for every unit.
  return AIEnvInt(EnvPlayerKey(g_EnvironmentGame->MapName(), unit.GetPlayerIndex() + 1, MAX_TRAIN_LEVEL_KEY)) - 1;
}

// The plain comparisons come first, so that the trial command is made only for a unit that passes
// them all.
bool CanTrain(CVXUnit& unit, i32 limit) {
  if (limit < 1) return false;
  // At least half health is needed: 50 of 100 passes, 49 does not. Doubling in 64 bits avoids both
  // overflow and the rounding of a halved maximum.
  if (2 * i64{unit.health} < i64{unit.maxhealth}) return false;
  // The level is worked out from the experience points here, whereas AddArmyLevels asks the unit
  // for its level.
  if (CVXUnit::GetLevelForExperience(unit.experience) >= limit) return false;
  const CVXScriptClass* cls = unit.GetScriptClass();
  // Classes derived from BaseMage are refused too. A unit without a script class passes this test.
  if (cls && cls->IsKindOfName("BaseMage")) return false;
  // Only whether the class offers "train": the command goes at once.
  CVXCmd* probe = CVXScriptObj::CreateCommand(&unit, "train", CMDKIND_VOID);
  delete probe;
  return probe != nullptr;
}

// The unit's waiting commands go and the command, queued behind the rest,
// replaces the running one. The unit may be gone after a finish script: it
// is looked up by handle again.
void ReplaceQueueBy(THandle handle, CVXCmd* command) {
  // Takes ownership of the command: on each early return it is deleted, otherwise the unit's queue
  // holds it. Callers must not touch the pointer afterwards.
  CVXUnit* unit = TrainingUnit(handle);
  if (!unit) {
    delete command;
    return;
  }
  // Passing false spares the running command, which is ended only after the new one has been
  // accepted. A refused command therefore leaves the unit with what it was doing.
  unit->ClearCommands(false);
  if ((unit = TrainingUnit(handle)) == nullptr) {
    delete command;
    return;
  }
  if (!unit->AddCommand(command, false)) {
    delete command;
    return;
  }
  (void)unit->RemoveCommand(0);
}

// The first command's method is "enter".
bool IsEntering(const CVXUnit& unit) {
  // Only the front of the queue counts. A unit with an "enter" waiting behind another command is
  // not taken as entering, and TrainSquadList gives it a fresh one.
  const CVXCmd* first = unit.GetCommand(0);
  return first && first->method == "enter";
}

// Sends a unit out of its holder to a point beyond its settlement's central
// building: two draws of the synchronised generator, distance first.
void WalkOutOfHolder(CVXUnit& unit) {
  // Every early return comes before the first random draw, so a unit whose holder has no
  // settlement does not advance the generator.
  const auto* holder = ObjectCast<CVXHolder>(HandleGet(unit.holder));
  const CVXSettlement* settlement = holder ? holder->GetSettlement() : nullptr;
  if (!settlement) return;
  const CVXBuilding* central = settlement->GetCentralBuilding();
  const CVXScriptClass* cls = central ? central->GetScriptClass() : nullptr;
  // An unset class radius, like a missing building or class, counts as 0, and the distance is then
  // measured from the settlement's centre alone.
  const i32 radius = cls && cls->radius != CLASS_INT_UNSET ? cls->radius : 0;
  // The draw is added to the radius: a radius of 200 and a draw of 150 give a distance of 350. The
  // two draws stand in separate statements because C++ does not fix the order in which the
  // arguments of one call are evaluated, and synchronised machines must draw in the same order.
  const i32 distance = radius + g_CmdGame->SyncRange(TRAIN_EXIT_MIN, TRAIN_EXIT_MAX);
  const i32 angle = g_CmdGame->SyncRange(0, 359);
  const TPoint to = TrainingExitPoint(settlement->GetCenterPos(), distance, angle);
  TVXCmdArgs args;
  args.x = to.x;
  args.y = to.y;
  // The move is appended before TrainSquadList appends "train", so it stands ahead of it in the
  // queue. A refused move is deleted here, since the queue did not take it.
  if (CVXCmd* move = CVXScriptObj::CreateCommand(&unit, "move", CMDKIND_POINT, args)) {
    if (!unit.AddCommand(move, false)) delete move;
  }
}

// Squads of the units, each of its own army, in state; the words go to out.
void FormSquads(const ObjList& units, std::deque<u32>& out, u16 state) {
  // The loop only searches for an army: the first handle that leads to a unit whose player has one
  // decides, and that army receives the whole list in a single call.
  for (THandle handle : units.handles) {
    const CVXUnit* unit = TrainingUnit(handle);
    if (CVXArmy* army = unit ? GetPlayerArmy(unit->GetPlayerIndex()) : nullptr) {
      army->Squadize(units, out, state);
      return;
    }
  }
  // Reached when no unit leads to an army, an empty list included. Clearing keeps words of an
  // earlier call from passing for the result.
  out.clear();
}

// The walk over a player's army that "NeedTraining" makes twice: the first
// eight units of every squad of more than seven that counts (no civil one);
// the living ones add their level.
struct TLevelSum {
  // Sum and count are kept apart so that several armies can be added up before the average is
  // taken. Whoever divides must first check count, which stays 0 when no squad qualifies.
  i64 sum = 0;
  i64 count = 0;
  i32 maxLevel = 1;
};

// Adds to out without resetting it, which lets PlayerNeedsTraining gather all enemies in one
// record. A player without an army adds nothing.
void AddArmyLevels(i32 player, TLevelSum& out, bool withMax) {
  const CVXArmy* army = GetPlayerArmy(player);
  if (!army) return;
  for (const auto& squad : army->Squads) {
    // Squads whose strength sum is 0 are passed over even if they still list units.
    if (!squad || squad->Eval == 0 || (squad->Flags & SF_PEACEFUL) != 0) continue;
    const size_t size = squad->Units.handles.size();
    // The size counts handles, dead units included, so a squad of eight with three dead still
    // qualifies and adds five levels.
    if (size <= 7) continue;
    size_t taken = 0;
    for (THandle handle : squad->Units.handles) {
      // The counter rises for each handle, before the unit is looked at. Dead units among the
      // first eight use up a place: with ten units and two dead among the first eight, six levels
      // are added, not eight.
      if (taken++ >= 8) break;
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      if (CVXScriptObj::IsDeadOrNull(unit)) continue;
      out.sum += unit->GetLevel();
      ++out.count;
      // Heroes add to sum and count but never raise the maximum, so one strong hero cannot by
      // itself make an enemy look highly trained. The player's own walk passes false, as its
      // maximum is not used.
      if (withMax && (unit->dwFlags & MAPOBJ_HERO) == 0) out.maxLevel = std::max(out.maxLevel, unit->GetLevel());
    }
  }
}

// The barrack level a barrack may take now, null for none.
const TVXCmdInfo* NextBarrackLevel(const CVXBarrack& barrack, u32 now) {
  // Indexed by the race number of the barrack's class and put before the third level's name only:
  // race 1 gives "RBarrack Level 3". A race outside 0..3, or no class, leaves the name without a
  // letter.
  static constexpr const char* PEOPLE_LETTERS[] = {"G", "R", "C", "I"};
  const CVXScriptClass* cls = barrack.GetScriptClass();
  const i32 race = cls ? cls->race : -1;
  // The names are tried from the lowest level up and the first one the verifier accepts wins. A
  // barrack that can still take level 1 therefore gets level 1, however late the game is.
  std::vector<std::string> names = {"Barrack Level 1"};
  // The thresholds are inclusive and only add names to the list, so the earlier levels stay on
  // offer after a later one opens.
  if (now >= BARRACK_LEVEL2_TIME) names.emplace_back("Barrack Level 2");
  if (now >= BARRACK_LEVEL3_TIME) {
    names.push_back(std::string(race >= 0 && race < 4 ? PEOPLE_LETTERS[race] : "") + "Barrack Level 3");
  }
  const THandle handles[] = {barrack.handle};
  for (const std::string& name : names) {
    const TVXCmdInfo* info = AIFindCommand(name, nullptr);
    std::string reason;
    // An unknown command name is skipped just like a refused one. The verifier's reason text is
    // not passed on.
    if (info && RunCmdVerifierForAI(*info, handles, barrack.GetPlayerIndex(), reason)) return info;
  }
  return nullptr;
}

// ---- the natives

i32 NatSquadListTrain(TScriptStack& s, const void*) {
  // Arguments come off the stack last one first, the reverse of the signature in
  // RegisterSquadListTrainNative. Four of them are plain integers, so swapping two pops would
  // compile and quietly exchange their meaning.
  const TScriptObjRef enter = s.PopRef();
  const i32 startOn = s.Pop<i32>();
  const i32 stopOn = s.Pop<i32>();
  const i32 enterState = s.Pop<i32>();
  const i32 trainState = s.Pop<i32>();
  const i32 list = s.Pop<i32>();
  // The two states are cut to 16 bits, the width of a squad's State. A reference whose object
  // cannot be found is passed on as HANDLE_NONE.
  const i32 code = TrainSquadList(list, static_cast<u16>(trainState), static_cast<u16>(enterState), stopOn, startOn,
                                  ScriptRefObject(enter) ? enter.handle : HANDLE_NONE);
  // The argument was the call's own copy of the list value.
  SquadListFree(list);
  s.Push<i32>(code);
  return SCRIPT_CONTINUE;
}

i32 NatSquadize(TScriptStack& s, const void*) {
  const i32 state = s.Pop<i32>();
  const TScriptObjRef ref = s.PopRef();
  ObjList* list = ScriptPopObjList(s);
  // The script's variable is both read and written through this address. When the reference yields
  // none, no squads are formed and only the popped list is released.
  if (u8* at = ScriptRefPlainAddress(ref, 4)) {
    i32 index = SQUAD_LIST_NONE;
    // Copying bytes instead of casting the pointer avoids any demand on the alignment of the
    // script's memory.
    std::memcpy(&index, at, 4);
    const ObjList none;
    // A null unit list is treated as an empty one, so the old squad list is still freed and the
    // variable still gets a new index. Skipping the write-back would leave the script holding the
    // index just freed.
    index = SquadizeIntoNewList(list ? *list : none, index, static_cast<u16>(state));
    std::memcpy(at, &index, 4);
  }
  ScriptReleaseObjList(list);
  return SCRIPT_CONTINUE;
}

i32 NatNeedTraining(TScriptStack& s, const void*) {
  s.PushBool(PlayerNeedsTraining(s.Pop<i32>()));
  return SCRIPT_CONTINUE;
}

i32 NatUpgradeBestBarrack(TScriptStack& s, const void*) {
  const i32 minQueue = s.Pop<i32>();
  const CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::UpgradeBestBarrack");
  // Without a settlement the second operand is not evaluated and the script gets false.
  s.PushBool(settlement && UpgradeBestBarrack(*settlement, minQueue));
  return SCRIPT_CONTINUE;
}

}  // namespace

// Searches the whole queue, not just its front. A unit still walking out of its holder with
// "train" waiting behind the move thus counts as in training and is not ordered out again by the
// next TrainSquadList call.
bool HasTrainingCommand(const CVXScriptObj& unit) {
  const std::deque<CVXCmd*>& commands = unit.GetCommands();
  return std::any_of(commands.begin(), commands.end(),
                     [](const CVXCmd* command) { return command && IsTrainingMethod(command->method); });
}

// Column 0 holds the cosine and column 1 the sine. The pinned factor is not exactly pi/180, so row
// 90 has a cosine of about 0.0000463 instead of 0; putting in exact values would shift exit
// points.
double TrainingCos(i32 angle) { return TRAIN_ANGLES[static_cast<size_t>(WrapAngle(angle))][0]; }
double TrainingSin(i32 angle) { return TRAIN_ANGLES[static_cast<size_t>(WrapAngle(angle))][1]; }

// With centre (5000, 5000), distance 1000 and angle 90, x gains 0.046, cut to 0, and y gains
// 999.999998, cut to 999, which gives (5000, 5999). Angle 0 has exact table values and gives
// (6000, 5000).
TPoint TrainingExitPoint(TPoint centre, i32 distance, i32 angle) {
  // The products stay far inside the int range for any map distance; the
  // cast truncates toward zero.
  const double d = distance;
  return {centre.x + static_cast<i32>(d * TrainingCos(angle)), centre.y + static_cast<i32>(d * TrainingSin(angle))};
}

i32 TrainSquadList(i32 list, u16 trainState, u16 enterState, i32 stopOn, i32 startOn, THandle enter) {
  TSquadListSlot* slot = SquadListGet(list);
  // A cursor at or past the end also covers the empty list, where 0 >= 0. Nothing is ordered in
  // these cases.
  if (!slot || !slot->InUse() || slot->cursor >= slot->Size()) return TRAIN_NOTHING;
  // Rewinds the list before the walk below, which goes over all squads and does not move the
  // cursor.
  slot->cursor = 0;

  // Sort the units: training, trainable, the rest.
  std::vector<THandle> training;
  std::vector<THandle> trainable;
  std::vector<THandle> untrainable;
  // Filled from the first unit not yet training and then used for the units after it, whichever
  // squad they are in. A negative result is not remembered: with the setting missing it is read
  // again for each unit, with the same refusal.
  i32 limit = -1;
  // The words, and below them each squad's handles, are copied, so the walk does not depend on the
  // live containers staying unchanged.
  const std::deque<u32> words = *slot->squads;
  for (u32 word : words) {
    const TVXSquad* squad = GetSquadOfWord(word);
    // The units of a squad flagged SF_NOAI enter none of the three groups, so they neither count
    // towards the thresholds nor receive orders.
    if (!squad || (squad->Flags & SF_NOAI) != 0) continue;
    const std::vector<THandle> units(squad->Units.handles.begin(), squad->Units.handles.end());
    for (THandle handle : units) {
      CVXUnit* unit = TrainingUnit(handle);
      if (!unit) continue;
      // Tested before CanTrain, so a unit already training stays in that group even if its health
      // has since fallen below half.
      if (HasTrainingCommand(*unit)) {
        training.push_back(handle);
        continue;
      }
      if (limit < 0) limit = TrainingLimit(*unit);
      (CanTrain(*unit, limit) ? trainable : untrainable).push_back(handle);
    }
  }

  // Decide.
  const i64 t = static_cast<i64>(trainable.size());
  const i64 a = static_cast<i64>(training.size());
  i32 code = TRAIN_NOTHING;
  ObjList trainGroup;
  ObjList enterGroup;
  // Nobody trains yet. With startOn 6, six trainable units all start; with five, none does, and
  // those five join neither group and keep their commands. A startOn of 0 or less answers
  // TRAIN_STARTED even when no unit is trainable.
  if (a == 0) {
    if (t >= startOn) {
      code = TRAIN_STARTED;
      for (THandle h : trainable) trainGroup.Add(h);
    }
  } else if (t + a > stopOn) {
    // With stopOn 4, three training and two trainable make 5 > 4, so the two join them. When there
    // are none to join, the running training is left alone and the code stays TRAIN_NOTHING.
    if (t != 0) {
      code = TRAIN_GOES_ON;
      for (THandle h : trainable) trainGroup.Add(h);
    }
  } else {
    // The total has fallen to stopOn or below: with stopOn 4, three training and one trainable
    // make 4, so all four are sent to enter, and those in training lose it.
    code = TRAIN_STOPPED;
    for (THandle h : training) enterGroup.Add(h);
    for (THandle h : trainable) enterGroup.Add(h);
  }
  // Units unable to train are sent to enter whatever was decided above, even when the code is
  // still TRAIN_NOTHING.
  for (THandle h : untrainable) enterGroup.Add(h);

  // Applies to the trainees alone and comes before any command or regrouping; the units about to
  // enter are left as they are.
  for (THandle h : trainGroup.handles) {
    if (CVXUnit* unit = TrainingUnit(h)) unit->DetachHero();
  }

  // Everybody else goes (back) into the object to enter.
  const std::vector<THandle> entering(enterGroup.handles.begin(), enterGroup.handles.end());
  for (THandle h : entering) {
    CVXUnit* unit = TrainingUnit(h);
    // Being inside any holder is enough, the one to enter is not compared. Skipping units already
    // on their way keeps repeated calls from restarting their walk.
    if (!unit || unit->IsInHolder() || IsEntering(*unit)) continue;
    // Set only while nothing else was decided, so a start, a continuation or a stop is never
    // overwritten. It tells the script that units were sent in although the training did not
    // change.
    if (code == TRAIN_NOTHING) code = TRAIN_REGROUPED;
    TVXCmdArgs args;
    args.target = enter;
    // If the class offers no "enter", no command is made and the unit's queue stays untouched.
    if (CVXCmd* command = CVXScriptObj::CreateCommand(unit, "enter", CMDKIND_OBJECT, args)) ReplaceQueueBy(h, command);
  }
  std::deque<u32> made;
  // Takes the whole group, including the units skipped above because they were already inside or
  // entering, so that all of them end up in squads with the enter state.
  FormSquads(enterGroup, made, enterState);

  // The trainees: out of their holder first, then to the training.
  const std::vector<THandle> trainees(trainGroup.handles.begin(), trainGroup.handles.end());
  for (THandle h : trainees) {
    CVXUnit* unit = TrainingUnit(h);
    // Trainees had no training command when they were sorted, but finish scripts run since then
    // may have given them one, so this is asked again.
    if (!unit || HasTrainingCommand(*unit)) continue;
    // Only waiting commands go here. The running one is ended further down, and only if "train"
    // was accepted.
    unit->ClearCommands(false);
    if ((unit = TrainingUnit(h)) == nullptr) continue;
    if (unit->IsInHolder()) WalkOutOfHolder(*unit);
    if (CVXCmd* command = CVXScriptObj::CreateCommand(unit, "train", CMDKIND_VOID)) {
      if (unit->AddCommand(command, false)) {
        (void)unit->RemoveCommand(0);
      } else {
        delete command;
      }
    }
  }
  // The deque is reused and its words are not read: the squads formed here are not written back to
  // the list the caller passed in.
  FormSquads(trainGroup, made, trainState);
  return code;
}

i32 SquadizeIntoNewList(const ObjList& units, i32 index, u16 state) {
  // The old list is freed before the new one is requested, so the index passed in is no longer
  // valid on any return, including the one where no list could be made.
  SquadListFree(index);
  const i32 made = SquadListAlloc();
  // Without a list to record them in, the squads are not formed at all and the units stay in their
  // present ones.
  if (made == SQUAD_LIST_NONE) return made;
  std::deque<u32> words;
  FormSquads(units, words, state);
  for (u32 word : words) SquadListAdd(made, word);
  return made;
}

bool PlayerNeedsTraining(i32 idPlayer) {
  // Script players count from 1. The check comes before the index is built, so p lies in
  // 0..AI_PLAYER_COUNT - 1.
  if (idPlayer < 1 || idPlayer > AI_PLAYER_COUNT) return false;
  const i32 p = idPlayer - 1;
  // Eight records only: the map's players.
  TLevelSum enemies;
  for (i32 i = 0; i < 8; ++i) {
    if (PlayerRelation(i, p) == 4) AddArmyLevels(i, enemies, true);
  }
  // The strongest enemy unit that is no hero must be above level 5. The count test also protects
  // the division that follows.
  if (enemies.maxLevel <= 5 || enemies.count == 0) return false;
  // Holds one outstanding unit in check: 16 enemies with a level sum of 96 average 6, so a maximum
  // of 20 counts as 10 only. The division drops the fraction.
  const i64 cap = enemies.sum / enemies.count + 4;
  const i64 maxLevel = std::min<i64>(enemies.maxLevel, cap);
  TLevelSum own;
  AddArmyLevels(p, own, false);
  if (own.count == 0) return false;
  // With the enemy level held at 10, an own average of 4 gives 9 < 10 and training is needed,
  // while an average of 5 gives 10 < 10 and it is not. The own average is rounded down as well, so
  // 4.9 counts as 4.
  return own.sum / own.count + 5 < maxLevel;
}

bool UpgradeBestBarrack(const CVXSettlement& settlement, i32 minQueue) {
  const u32 now = TrainingNow();
  // Before the start time no barrack is looked at, whatever its queue holds.
  if (now < BARRACK_UPGRADE_START || settlement.GetBuildings().handles.empty()) return false;
  const CVXBarrack* best = nullptr;
  const TVXCmdInfo* upgrade = nullptr;
  // Starting from minQueue makes it a strict lower bound: with minQueue 2, a barrack with two
  // commands is passed over.
  i32 bestCount = minQueue;
  const std::vector<THandle> buildings(settlement.GetBuildings().handles.begin(), settlement.GetBuildings().handles.end());
  for (THandle handle : buildings) {
    auto* building = ObjectCast<CVXBuilding>(HandleGet(handle));
    const auto* barrack = IsBarracks(building) ? ObjectCast<CVXBarrack>(building) : nullptr;
    if (!barrack) continue;
    const TVXCmdInfo* candidate = NextBarrackLevel(*barrack, now);
    // A busy barrack that has no level to take does not block a less busy one that has. The strict
    // comparison lets the earlier barrack win a tie: of counts 3, 5 and 5 the first 5 is chosen.
    if (candidate && barrack->GetCommandCount() > bestCount) {
      best = barrack;
      upgrade = candidate;
      bestCount = barrack->GetCommandCount();
    }
  }
  if (!best) return false;
  // The answer true means that the command was handed to the dispatcher; its outcome is not
  // examined here.
  DispatchCmdToObject(best->handle, *upgrade, g_NoPoint, HANDLE_NONE, false, false, best->GetPlayerIndex());
  return true;
}

i32 RegisterSquadListTrainNative(CScriptVM& vm) {
  // The text fixes the argument order that NatSquadListTrain undoes from the end, so the two must
  // be changed together.
  KeepFirstError(vm, vm.RegisterFunctionSig(&NatSquadListTrain, "SquadList::Train",
                                            "int, SquadList SL, int nTrainState, int nEnterState, int nStopOn, "
                                            "int nStartOn, Obj objEnter"));
  return 0;
}

i32 RegisterSquadizeNative(CScriptVM& vm) {
  // The second argument is declared as a pointer because NatSquadize writes the new list's index
  // back into the script's variable.
  KeepFirstError(vm, vm.RegisterFunctionSig(&NatSquadize, "Squadize", "void, ObjList ol, SquadList *sl, int nState"));
  return 0;
}

i32 RegisterUpgradeBestBarrackNative(CScriptVM& vm) {
  // The settlement is the first declared argument, so the native pops it last, after the queue
  // length.
  RegisterNative(vm, &NatUpgradeBestBarrack, "Settlement::UpgradeBestBarrack", SCRIPT_TYPE_BOOL,
                 {static_cast<TScriptType>(SCRIPT_TYPE_SETTLEMENT), SCRIPT_TYPE_INT});
  return 0;
}

i32 RegisterNeedTrainingNative(CScriptVM& vm) {
  RegisterNative(vm, &NatNeedTraining, "NeedTraining", SCRIPT_TYPE_BOOL, {SCRIPT_TYPE_INT});
  return 0;
}
