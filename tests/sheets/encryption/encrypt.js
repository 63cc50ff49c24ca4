// Encrypts a package with officecrypto-tool: node encrypt.js IN OUT PASSWORD [standard]
// (Agile encryption unless "standard" is given).
const fs = require('fs');
const officeCrypto = require('officecrypto-tool');

const [input, output, password, type] = process.argv.slice(2);
const options = {password};
if (type === 'standard') {
  options.type = 'standard';
}
fs.writeFileSync(output, officeCrypto.encrypt(fs.readFileSync(input), options));
