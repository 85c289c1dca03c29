// The demo web app: who is logged in, the account balance, and one item to pay for.
var mobileNo = '';

function show(id, text) {
  document.getElementById(id).textContent = text;
}

function yuan(fen) {
  var n = parseInt(fen, 10);
  if (isNaN(n)) return String(fen);
  return (n / 100).toFixed(2);
}

function loadUser() {
  exec('UserInfoClass', 'getInfo', [], function (user) {
    mobileNo = user.mobileNo || '';
    show('user', '用户：' + mobileNo);
    loadBalance();
  }, function () {
    show('user', '用户：未登录');
  });
}

function loadBalance() {
  if (!mobileNo) return;
  exec('ConnectionPlugin', 'safeAjax', [null, {application: 'TorvaAcctEnquiry', mobileNo: mobileNo, acctType: '00'}],
    function (reply) {
      show('balance', '余额：￥' + yuan(reply.availableAmt));
    },
    function (reply) {
      show('balance', '余额：查询失败 ' + (reply && reply.respDesc ? reply.respDesc : String(reply)));
    });
}

function buy() {
  show('status', '正在支付');
  exec(
      'SafePayClass', 'doPay', [{
        merchantId: '0016000001',
        merchantName: '示例商户',
        productId: '0000000000',
        orderAmt: '1',
        orderDesc: 'demo-' + new Date().getTime(),
        orderRemark: 'demo'
      }],
      null, null);
}

// The application calls these when the payment started by doPay ends.
function successOrder() {
  show('status', '支付结果：0000 支付成功');
  loadBalance();
}

function cancelOrder() { show('status', '支付结果：支付未完成'); }

loadUser();
