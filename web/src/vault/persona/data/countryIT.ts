// Italian names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'IT',
  language: 'Italian',
  women: ['Giulia', 'Francesca', 'Sara', 'Chiara', 'Valentina', 'Alessandra', 'Elena', 'Silvia', 'Martina', 'Laura', 'Anna', 'Sofia', 'Aurora', 'Giorgia', 'Paola'],
  men: ['Marco', 'Giuseppe', 'Antonio', 'Francesco', 'Alessandro', 'Luca', 'Andrea', 'Matteo', 'Lorenzo', 'Giovanni', 'Davide', 'Stefano', 'Paolo', 'Roberto', 'Simone'],
  surnames: ['Rossi', 'Russo', 'Ferrari', 'Esposito', 'Bianchi', 'Romano', 'Colombo', 'Ricci', 'Marino', 'Greco', 'Bruno', 'Gallo', 'Conti', 'De Luca', 'Costa'],
  towns: [
    { city: 'Roma', region: 'RM', postalCodes: ['00118', '00153', '00185'] },
    { city: 'Milano', region: 'MI', postalCodes: ['20121', '20135', '20144'] },
    { city: 'Napoli', region: 'NA', postalCodes: ['80121', '80134'] },
    { city: 'Torino', region: 'TO', postalCodes: ['10121', '10138'] },
    { city: 'Bologna', region: 'BO', postalCodes: ['40121', '40138'] },
    { city: 'Firenze', region: 'FI', postalCodes: ['50122', '50134'] },
    { city: 'Palermo', region: 'PA', postalCodes: ['90133', '90141'] },
    { city: 'Bari', region: 'BA', postalCodes: ['70121', '70126'] },
    { city: 'Verona', region: 'VR', postalCodes: ['37121'] },
  ],
  streets: {
    Italian: {
      patterns: ['Via {name} {n}', 'Viale {name} {n}', 'Piazza {name} {n}', 'Corso {name} {n}'],
      names: ['Roma', 'Garibaldi', 'Mazzini', 'Dante', 'Verdi', 'Cavour', 'dei Mille', 'della Repubblica', 'XX Settembre', 'Marconi', 'San Marco', 'delle Rose'],
    },
  },
};
export default data;
