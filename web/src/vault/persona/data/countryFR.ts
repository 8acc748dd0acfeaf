// French names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'FR',
  language: 'French',
  women: ['Marie', 'Nathalie', 'Isabelle', 'Sylvie', 'Catherine', 'Camille', 'Chloé', 'Léa', 'Manon', 'Émilie', 'Julie', 'Sophie', 'Céline', 'Aurélie', 'Claire', 'Anne', 'Valérie', 'Inès', 'Louise', 'Margaux'],
  men: ['Jean', 'Pierre', 'Michel', 'Philippe', 'Nicolas', 'Julien', 'Thomas', 'Antoine', 'Hugo', 'Lucas', 'Louis', 'Mathieu', 'Olivier', 'Sébastien', 'Christophe', 'Éric', 'Laurent', 'Théo', 'Maxime', 'Alain'],
  surnames: ['Martin', 'Bernard', 'Dubois', 'Thomas', 'Robert', 'Richard', 'Petit', 'Durand', 'Leroy', 'Moreau', 'Simon', 'Laurent', 'Lefebvre', 'Michel', 'Garcia', 'David', 'Bertrand', 'Roux', 'Vincent', 'Fournier'],
  towns: [
    { city: 'Paris', region: 'Île-de-France', postalCodes: ['75001', '75011', '75015', '75018'] },
    { city: 'Lyon', region: 'Auvergne-Rhône-Alpes', postalCodes: ['69001', '69003', '69007'] },
    { city: 'Marseille', region: "Provence-Alpes-Côte d'Azur", postalCodes: ['13001', '13006', '13008'] },
    { city: 'Bordeaux', region: 'Nouvelle-Aquitaine', postalCodes: ['33000', '33100', '33300'] },
    { city: 'Lille', region: 'Hauts-de-France', postalCodes: ['59000', '59160', '59800'] },
    { city: 'Nantes', region: 'Pays de la Loire', postalCodes: ['44000', '44100', '44300'] },
    { city: 'Strasbourg', region: 'Grand Est', postalCodes: ['67000', '67100', '67200'] },
    { city: 'Rennes', region: 'Bretagne', postalCodes: ['35000', '35200', '35700'] },
  ],
  streets: {
    French: {
      patterns: ['{n} rue {name}', '{n} avenue {name}', '{n} boulevard {name}', '{n} place {name}'],
      names: ['Victor Hugo', 'de la République', 'Jean Jaurès', 'Pasteur', 'des Lilas', 'du Moulin', 'de la Gare', 'Voltaire', 'des Écoles', 'du Château'],
    },
  },
};
export default data;

/** The fiction numbers of each French region's landline zone. */
export const FR_REGION_PREFIXES: Readonly<Record<string, string>> = {
  'Île-de-France': '01 99 00',
  'Hauts-de-France': '03 53 01',
  'Grand Est': '03 53 01',
  'Bretagne': '02 61 91',
  'Pays de la Loire': '02 61 91',
  'Auvergne-Rhône-Alpes': '04 65 71',
  "Provence-Alpes-Côte d'Azur": '04 65 71',
  'Nouvelle-Aquitaine': '05 36 49',
};
