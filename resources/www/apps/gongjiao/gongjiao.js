// Run by the application after each load of a page of the wallet company's bill site: the site's
// banner asking to install its own app goes (the page already runs inside one), and the page says
// where it is shown.
(function () {
  var banner = document.getElementById('app-banner');
  if (banner) banner.remove();
  if (document.body && !document.getElementById('lumo-note')) {
    var note = document.createElement('p');
    note.setAttribute('id', 'lumo-note');
    note.textContent = '本服务由钱包缴费提供';
    document.body.appendChild(note);
  }
})();
